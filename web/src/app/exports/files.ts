/** Proposed file names and MIME types of the exports. */

export const CSV_MIME = "text/csv;charset=utf-8";
export const JSON_MIME = "application/json";
export const XML_MIME = "application/xml";
export const PDF_MIME = "application/pdf";
export const HTML_MIME = "text/html";
export const ZIP_MIME = "application/zip";

export const INVOICE_LIST_FILE = "rechnungsuebersicht.csv";
export const LINES_FILE = "positionen.csv";
export const INVOICE_JSON_FILE = "rechnungsdaten.json";
export const XML_FILE = "rechnung.xml";
export const REPORT_HTML_FILE = "pruefbericht.html";
export const REPORT_JSON_FILE = "pruefbericht.json";
export const REPORTS_ZIP_FILE = "pruefberichte.zip";
export const OFFICIAL_REPORT_FILE = "original-pruefbericht.xml";

// The XML declaration at the start of a text, with the value of its encoding.
const DECLARATION_ENCODING = /^(<\?xml\s[^?]*?\bencoding\s*=\s*)(["'])([^"']*)\2/;

/**
 * The invoice XML as it is saved: the decoded text, written as UTF-8. A file that
 * was read from UTF-16 still declares UTF-16, which every XML reader would then
 * misread, so its declaration is made to name UTF-8.
 */
export function xmlDownloadText(xml: string): string {
  const text = xml.startsWith("\uFEFF") ? xml.slice(1) : xml;
  return text.replace(DECLARATION_ENCODING, (whole, head: string, quote: string, name: string) =>
    name.toUpperCase() === "UTF-8" ? whole : `${head}${quote}UTF-8${quote}`,
  );
}
