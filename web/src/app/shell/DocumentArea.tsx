import type { ReactNode } from "react";
import { CodeXml, LockKeyhole, Paperclip, Printer, RefreshCw } from "lucide-react";
import type { ImportedDocument, Invoice } from "../../engine/shared";
import { AttachmentsTab, DetailsTab, LinesTab, OverviewTab, StatusBadge, XmlTab } from "../display";
import { ExportMenu } from "../exports";
import { CompareTab, PdfTab } from "../pdf";
import { ValidationTab } from "../report";
import type { DocumentActions } from "./actions";
import { tabLabels, type TabId } from "./tabs";

export interface DocumentAreaProps {
  document: ImportedDocument;
  documents: readonly ImportedDocument[];
  tabs: readonly TabId[];
  tab: TabId;
  setTab: (tab: TabId) => void;
  working: boolean;
  importing: boolean;
  compact: boolean;
  setCompact: (compact: boolean) => void;
  page: number;
  setPage: (page: number) => void;
  fieldSearch: string;
  setFieldSearch: (search: string) => void;
  copy: (text: string) => void;
  actions: DocumentActions;
}

/** Syntax, profile and the PDF's declared standard; empty without an invoice. */
export function statusText(invoice: Invoice | undefined): string {
  if (invoice === undefined) return "";
  let text = invoice.syntax;
  if (invoice.profile !== undefined) text += ` · ${invoice.profile}`;
  if (invoice.hybrid !== undefined) {
    const version = invoice.hybrid.declaredVersion ?? "Version unbekannt";
    text += ` · PDF-XMP: ${invoice.hybrid.standard} ${version}`;
  }
  return text;
}

function Toolbar({ document, documents, working, importing, actions }: DocumentAreaProps) {
  const { invoice } = document;
  const { validate, print } = actions;
  return (
    <div className="document-toolbar">
      <div className="document-title">
        <span className="eyebrow">{invoice?.format ?? "Datei"}</span>
        <h1>{invoice?.id ?? document.filename}</h1>
      </div>
      <div className="document-actions">
        <button
          type="button"
          // Like the validate-all button, it waits for a running import to end.
          disabled={invoice === undefined || working || importing || validate === undefined}
          onClick={() => validate?.(document)}
        >
          <RefreshCw aria-hidden="true" className={working ? "spin" : undefined} />
          {working ? "Prüfung läuft …" : "Erneut prüfen"}
        </button>
        <button
          type="button"
          disabled={invoice === undefined || print === undefined}
          onClick={print}
        >
          <Printer aria-hidden="true" />
          Drucken
        </button>
        <ExportMenu
          document={document}
          documents={documents}
          exportViewPdf={actions.exportViewPdf}
        />
      </div>
    </div>
  );
}

function TabBar({ document, tabs, tab, setTab }: DocumentAreaProps) {
  const counts: Partial<Record<TabId, number>> = {
    lines: document.invoice?.lines.length,
    attachments: document.attachments.length,
  };
  return (
    <nav className="tabs" aria-label="Rechnungsansichten">
      {tabs.map((id) => (
        <button
          key={id}
          type="button"
          className={id === tab ? "active" : undefined}
          aria-current={id === tab ? "page" : undefined}
          onClick={() => setTab(id)}
        >
          {id === "attachments" && <Paperclip aria-hidden="true" />}
          {id === "xml" && <CodeXml aria-hidden="true" />}
          {tabLabels[id]}
          {counts[id] !== undefined && <span>{counts[id]}</span>}
        </button>
      ))}
    </nav>
  );
}

function TabBody(props: DocumentAreaProps): ReactNode {
  const { document, tab } = props;
  const { invoice } = document;
  switch (tab) {
    case "validation":
      return (
        <ValidationTab
          item={document}
          busy={props.importing || props.working}
          validateAll={props.actions.validateAll}
        />
      );
    case "attachments":
      return (
        document.attachments.length > 0 && <AttachmentsTab attachments={document.attachments} />
      );
    case "pdf":
      return document.pdf !== undefined && <PdfTab bytes={document.pdf} />;
    default:
      break;
  }
  if (invoice === undefined) return null;
  switch (tab) {
    case "overview":
      return (
        <OverviewTab
          invoice={invoice}
          compact={props.compact}
          setCompact={props.setCompact}
          copy={props.copy}
        />
      );
    case "details":
      return (
        <DetailsTab
          invoice={invoice}
          fieldSearch={props.fieldSearch}
          setFieldSearch={props.setFieldSearch}
          page={props.page}
          setPage={props.setPage}
        />
      );
    case "lines":
      return <LinesTab invoice={invoice} />;
    case "xml":
      return <XmlTab invoice={invoice} page={props.page} setPage={props.setPage} />;
    case "compare":
      return (
        document.pdf !== undefined && (
          <CompareTab invoice={invoice} bytes={document.pdf} copy={props.copy} />
        )
      );
    default:
      return null;
  }
}

/** The selected document: toolbar, status line, tab bar and the shown tab's body. */
export function DocumentArea(props: DocumentAreaProps) {
  const { document } = props;
  return (
    <main className="invoice-main" id="main">
      <Toolbar {...props} />
      <div className="document-status">
        <StatusBadge status={document.report.status} />
        <span>{statusText(document.invoice)}</span>
        <span className="session-label">
          <LockKeyhole aria-hidden="true" /> Lokal geöffnet
        </span>
      </div>
      <TabBar {...props} />
      <div className="document-content">
        {document.error !== undefined && (
          <p className="notice error" role="alert">
            {document.error}
          </p>
        )}
        <TabBody {...props} />
      </div>
    </main>
  );
}
