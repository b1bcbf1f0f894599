import { strToU8, zipSync } from "fflate";
import { sanitizeFilename, type ImportedDocument } from "../../engine/shared";
import { reportHtml } from "./html";
import { reportJson } from "./json";

/** The entry name prefix of document number n (from 1): "001-rechnung.xml". */
export function zipPrefix(number: number, filename: string): string {
  return `${String(number).padStart(3, "0")}-${sanitizeFilename(filename)}`;
}

/** All reports of the session in one archive, documents in import order. */
export function reportsZip(documents: readonly ImportedDocument[]): Uint8Array {
  const entries: Record<string, Uint8Array> = {};
  documents.forEach((document, index) => {
    const prefix = zipPrefix(index + 1, document.filename);
    entries[`${prefix}.html`] = strToU8(reportHtml(document));
    entries[`${prefix}.json`] = strToU8(reportJson(document.report));
    if (document.report.officialReport !== undefined) {
      entries[`${prefix}.official.xml`] = strToU8(document.report.officialReport);
    }
  });
  return zipSync(entries);
}
