// Test page: mounts the invoice display and the exports for documents imported in the
// page, the way the viewer shell will. Built apart from the shipped front end.
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { parseInvoice, initialReport } from "../../../web/src/engine/worker";
import { type ImportedDocument, isPdf } from "../../../web/src/engine/shared";
import {
  AttachmentsTab,
  DetailsTab,
  LinesTab,
  OverviewTab,
  StatusBadge,
  XmlTab,
} from "../../../web/src/app/display";
import { ExportMenu, InvoiceListCsvButton } from "../../../web/src/app/exports";
import "../../../web/src/app/styles/app.css";
import { fromBase64 } from "../support/base64";
import type { HarnessFile } from "./api";
import { documentFromPdf } from "./pdf";

const copied: string[] = [];
let viewPdfRuns = 0;

async function importDocument(file: HarnessFile): Promise<ImportedDocument> {
  const bytes = fromBase64(file.base64);
  const base = {
    key: crypto.randomUUID(),
    filename: file.name,
    original: bytes,
    importedAt: new Date().toISOString(),
  };
  if (isPdf(bytes)) return { ...base, ...(await documentFromPdf(bytes)) };
  try {
    const invoice = parseInvoice(bytes);
    return { ...base, attachments: invoice.attachments, invoice, report: initialReport(invoice) };
  } catch (error) {
    const message = (error as Error).message;
    return { ...base, attachments: [], error: message, report: initialReport(undefined, message) };
  }
}

type Tab = "overview" | "details" | "lines" | "xml" | "attachments";
const TABS: Tab[] = ["overview", "details", "lines", "xml", "attachments"];

function Harness() {
  const [documents, setDocuments] = useState<ImportedDocument[]>([]);
  const [tab, setTab] = useState<Tab>("overview");
  const [compact, setCompact] = useState(false);
  const [page, setPage] = useState(0);
  const [fieldSearch, setFieldSearch] = useState("");
  useEffect(() => {
    window.displayHarness = {
      async load(files) {
        const loaded: ImportedDocument[] = [];
        for (const file of files) loaded.push(await importDocument(file));
        setDocuments((current) => [...current, ...loaded]);
      },
      copied: () => [...copied],
      viewPdfRuns: () => viewPdfRuns,
    };
  }, []);
  const selected = documents.at(-1);
  if (selected === undefined) return <p id="harness-empty">Keine Dokumente</p>;
  const { invoice } = selected;
  const choose = (next: Tab) => {
    setTab(next);
    setPage(0);
    setFieldSearch("");
  };
  return (
    <main className="invoice-main" data-loaded={documents.length}>
      <div className="document-toolbar">
        <h1>{invoice?.id ?? selected.filename}</h1>
        <ExportMenu
          document={selected}
          documents={documents}
          exportViewPdf={() => {
            viewPdfRuns++;
          }}
        />
        <InvoiceListCsvButton documents={documents} />
      </div>
      <div className="document-status">
        <StatusBadge status={selected.report.status} />
      </div>
      <nav className="tabs">
        {TABS.map((id) => (
          <button key={id} type="button" data-tab={id} onClick={() => choose(id)}>
            {id}
          </button>
        ))}
      </nav>
      <div className="document-content">
        {selected.error !== undefined && <p className="notice error">{selected.error}</p>}
        {invoice !== undefined && tab === "overview" && (
          <OverviewTab
            invoice={invoice}
            compact={compact}
            setCompact={setCompact}
            copy={(text) => copied.push(text)}
          />
        )}
        {invoice !== undefined && tab === "details" && (
          <DetailsTab
            invoice={invoice}
            fieldSearch={fieldSearch}
            setFieldSearch={setFieldSearch}
            page={page}
            setPage={setPage}
          />
        )}
        {invoice !== undefined && tab === "lines" && <LinesTab invoice={invoice} />}
        {invoice !== undefined && tab === "xml" && (
          <XmlTab invoice={invoice} page={page} setPage={setPage} />
        )}
        {tab === "attachments" && selected.attachments.length > 0 && (
          <AttachmentsTab attachments={selected.attachments} />
        )}
      </div>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
