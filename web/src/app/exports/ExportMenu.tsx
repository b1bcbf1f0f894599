import { ChevronDown, Download } from "lucide-react";
import { type ImportedDocument, isPdf } from "../../engine/shared";
import { invoiceListCsv, linesCsv } from "./csv";
import { downloadFile } from "./download";
import {
  CSV_MIME,
  HTML_MIME,
  INVOICE_JSON_FILE,
  INVOICE_LIST_FILE,
  JSON_MIME,
  LINES_FILE,
  PDF_MIME,
  REPORT_HTML_FILE,
  REPORT_JSON_FILE,
  REPORTS_ZIP_FILE,
  XML_FILE,
  XML_MIME,
  ZIP_MIME,
  xmlDownloadText,
} from "./files";
import { reportHtml } from "./html";
import { invoiceJson, reportJson } from "./json";
import { reportsZip } from "./zip";
// Read as a PDF by content, as the import does; a PDF whose import failed is still one.

export interface ExportItem {
  label: string;
  run: () => void;
}

/**
 * The export menu's entries for the selected document, in menu order. The view PDF
 * is drawn elsewhere; its action is handed in, and without it the entry is left out.
 */
export function exportItems(
  document: ImportedDocument,
  documents: readonly ImportedDocument[],
  exportViewPdf?: (document: ImportedDocument) => void,
): ExportItem[] {
  const { invoice } = document;
  const items: ExportItem[] = [];
  if (invoice !== undefined) {
    if (exportViewPdf !== undefined) {
      items.push({ label: "Rechnung als Ansichts-PDF", run: () => exportViewPdf(document) });
    }
    items.push(
      {
        label: "Positionen als CSV",
        run: () => downloadFile(LINES_FILE, linesCsv(invoice), CSV_MIME),
      },
      {
        label: "Rechnungsdaten als JSON",
        run: () => downloadFile(INVOICE_JSON_FILE, invoiceJson(invoice), JSON_MIME),
      },
      {
        label: "Rechnungs-XML",
        run: () => downloadFile(XML_FILE, xmlDownloadText(invoice.xml), XML_MIME),
      },
    );
  }
  items.push(
    {
      label: "Unveränderte Originaldatei",
      run: () =>
        downloadFile(
          document.filename,
          document.original,
          isPdf(document.original) ? PDF_MIME : XML_MIME,
        ),
    },
    {
      label: "Prüfbericht als HTML",
      run: () => downloadFile(REPORT_HTML_FILE, reportHtml(document), HTML_MIME),
    },
    {
      label: "Prüfbericht als JSON",
      run: () => downloadFile(REPORT_JSON_FILE, reportJson(document.report), JSON_MIME),
    },
    {
      label: "Alle Prüfberichte als ZIP",
      run: () => downloadFile(REPORTS_ZIP_FILE, reportsZip(documents), ZIP_MIME),
    },
  );
  return items;
}

export interface ExportMenuProps {
  /** The selected document. */
  document: ImportedDocument;
  /** Every open document in import order, for the archive of all reports. */
  documents: readonly ImportedDocument[];
  exportViewPdf?: ((document: ImportedDocument) => void) | undefined;
}

/** The toolbar's export menu; it stays open until the user closes it. */
export function ExportMenu({ document, documents, exportViewPdf }: ExportMenuProps) {
  return (
    <details className="export-menu">
      <summary>
        <Download aria-hidden="true" /> Exportieren <ChevronDown aria-hidden="true" />
      </summary>
      <div>
        {exportItems(document, documents, exportViewPdf).map((item) => (
          <button key={item.label} type="button" onClick={item.run}>
            {item.label}
          </button>
        ))}
      </div>
    </details>
  );
}

/** "Liste als CSV" of the session list's footer. */
export function InvoiceListCsvButton({ documents }: { documents: readonly ImportedDocument[] }) {
  return (
    <button
      type="button"
      onClick={() => downloadFile(INVOICE_LIST_FILE, invoiceListCsv(documents), CSV_MIME)}
    >
      <Download aria-hidden="true" /> Liste als CSV
    </button>
  );
}
