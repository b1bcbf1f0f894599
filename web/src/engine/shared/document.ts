import type { Attachment, Invoice } from "./model";
import type { Report } from "./report";

/**
 * One document of the session. Keys in this order: key, filename, original,
 * attachments, importedAt, pdf, invoice, error, report. A document never has both
 * `error` and `invoice`, nor `error` and `pdf`.
 */
export interface ImportedDocument {
  /** Random version-4 UUID, lower-case hex with hyphens. */
  key: string;
  /** The name the file was handed over with, unchanged. */
  filename: string;
  original: Uint8Array;
  attachments: Attachment[];
  /** Start of the import, ISO 8601 UTC with milliseconds. */
  importedAt: string;
  /** Only for a file read as a PDF without failure: the same bytes as `original`. */
  pdf?: Uint8Array;
  invoice?: Invoice;
  /** Only for a failed import: the German message of the failure. */
  error?: string;
  report: Report;
}
