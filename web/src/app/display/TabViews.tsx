import { memo, useMemo } from "react";
import { Copy, Download, Paperclip } from "lucide-react";
import type { Attachment, Invoice } from "../../engine/shared";
import { downloadFile } from "../exports/download";
import { XML_FILE, XML_MIME, xmlDownloadText } from "../exports/files";
import { InvoicePaper } from "./InvoicePaper";
import { LinesTable } from "./LinesTable";
import { Pagination } from "./Pagination";

/** Fields per section of the details tab. */
export const FIELDS_PER_PAGE = 100;
/** UTF-16 code units per section of the XML tab. */
export const XML_CHARACTERS_PER_PAGE = 40000;

export interface OverviewTabProps {
  invoice: Invoice;
  compact: boolean;
  setCompact: (compact: boolean) => void;
  copy: (text: string) => void;
}

export function OverviewTab({ invoice, compact, setCompact, copy }: OverviewTabProps) {
  const quickCopy: [string, string | undefined][] = [
    ["Rechnungsnummer", invoice.id],
    ["Rechnungssteller", invoice.seller.name],
    ["Zahlbetrag", invoice.totals.due],
    ["IBAN", invoice.payments[0]?.iban],
    ["Zahlungsreferenz", invoice.payments[0]?.reference],
  ];
  return (
    <>
      <div className="view-options">
        <span>Strukturierte Rechnungsdaten</span>
        <label>
          <input
            type="checkbox"
            checked={compact}
            onChange={(event) => setCompact(event.target.checked)}
          />
          Kompakte Ansicht
        </label>
      </div>
      <InvoicePaper invoice={invoice} compact={compact} copy={copy} />
      <div className="quick-copy">
        <span>Schnell kopieren</span>
        {quickCopy.map(
          ([label, value]) =>
            value !== undefined && (
              <button key={label} type="button" onClick={() => copy(value)}>
                <Copy aria-hidden="true" />
                {label}
              </button>
            ),
        )}
      </div>
    </>
  );
}

export interface DetailsTabProps {
  invoice: Invoice;
  fieldSearch: string;
  setFieldSearch: (search: string) => void;
  page: number;
  setPage: (page: number) => void;
}

// The heavy views are memoised: the shell renders on every toast, keystroke and drag.
export const DetailsTab = memo(function DetailsTab({
  invoice,
  fieldSearch,
  setFieldSearch,
  page,
  setPage,
}: DetailsTabProps) {
  const matches = useMemo(() => {
    const needle = fieldSearch.toLowerCase();
    if (needle === "") return invoice.fields;
    return invoice.fields.filter((field) =>
      `${field.path} ${field.value}`.toLowerCase().includes(needle),
    );
  }, [invoice.fields, fieldSearch]);
  const pages = Math.max(1, Math.ceil(matches.length / FIELDS_PER_PAGE));
  const shown = matches.slice(page * FIELDS_PER_PAGE, (page + 1) * FIELDS_PER_PAGE);
  return (
    <section className="details-view">
      <h2>Alle extrahierten XML-Daten</h2>
      <p>
        Die normalisierte Ansicht zeigt die wichtigsten Rechnungsfelder. Hier bleiben auch
        zusätzliche und formatspezifische Originalfelder samt XML-Pfad sichtbar.
      </p>
      <input
        type="search"
        aria-label="XML-Datenfelder durchsuchen"
        placeholder="Datenfeld oder Wert suchen …"
        value={fieldSearch}
        onChange={(event) => {
          setFieldSearch(event.target.value);
          setPage(0);
        }}
      />
      <div className="table-scroll">
        <table>
          <thead>
            <tr>
              <th scope="col">XML-Pfad / Namespace</th>
              <th scope="col">Originalwert</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((field, index) => (
              <tr key={index}>
                <td>
                  <code>{field.path}</code>
                  <div>
                    <small>{field.namespace}</small>
                  </div>
                </td>
                <td className="preserve">{field.value}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <Pagination page={page} pages={pages} setPage={setPage} />
    </section>
  );
});

export function LinesTab({ invoice }: { invoice: Invoice }) {
  return (
    <section className="panel">
      <h2>Rechnungspositionen</h2>
      <LinesTable invoice={invoice} />
    </section>
  );
}

export interface XmlTabProps {
  invoice: Invoice;
  page: number;
  setPage: (page: number) => void;
}

export const XmlTab = memo(function XmlTab({ invoice, page, setPage }: XmlTabProps) {
  const { xml } = invoice;
  const pages = Math.ceil(xml.length / XML_CHARACTERS_PER_PAGE);
  const start = page * XML_CHARACTERS_PER_PAGE;
  return (
    <section className="xml-view">
      <div className="section-heading">
        <h2>Original-XML</h2>
        <button
          type="button"
          onClick={() => downloadFile(XML_FILE, xmlDownloadText(xml), XML_MIME)}
        >
          <Download aria-hidden="true" /> XML herunterladen
        </button>
      </div>
      <p className="muted">
        Unveränderter XML-Text als sicherer Text. Darstellung in Abschnitten zu je 40.000 Zeichen.
      </p>
      <pre tabIndex={0} aria-label="XML-Quelltext">
        {xml.slice(start, start + XML_CHARACTERS_PER_PAGE)}
      </pre>
      <Pagination page={page} pages={pages} setPage={setPage} />
    </section>
  );
});

/** Size in KiB with one decimal and a decimal point: 1536 bytes read 1.5. */
export function kibibytes(size: number): string {
  return (size / 1024).toFixed(1);
}

function AttachmentItem({ attachment }: { attachment: Attachment }) {
  const blocked = attachment.blocked !== undefined;
  return (
    <article className="attachment">
      <Paperclip aria-hidden="true" />
      <div>
        <strong>{attachment.name}</strong>
        <div>
          <small>
            {attachment.source} · {attachment.mime} · {kibibytes(attachment.bytes.length)} KiB
          </small>
        </div>
        {blocked && <p className="error-text">{attachment.blocked}</p>}
      </div>
      <button
        type="button"
        disabled={blocked}
        onClick={() => {
          if (!blocked) downloadFile(attachment.name, attachment.bytes, attachment.mime);
        }}
      >
        <Download aria-hidden="true" /> Speichern
      </button>
    </article>
  );
}

export function AttachmentsTab({ attachments }: { attachments: readonly Attachment[] }) {
  return (
    <section className="panel">
      <h2>Anhänge ({attachments.length})</h2>
      <p>
        Externe Dokumentreferenzen werden nicht automatisch abgerufen. Downloads nur für
        freigegebene Dateitypen.
      </p>
      {attachments.map((attachment, index) => (
        <AttachmentItem key={index} attachment={attachment} />
      ))}
    </section>
  );
}
