import type { Attachment, Invoice } from "./model";
import { gradeReport, type Report } from "./report";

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

/** The message a failure carries, or the fallback when it carries none. */
export function failureMessage(failure: unknown, fallback: string): string {
  const message =
    typeof failure === "object" && failure !== null && "message" in failure
      ? failure.message
      : undefined;
  return typeof message === "string" && message !== "" ? message : fallback;
}

/** What every document starts with: made once, when the import of the file starts. */
export interface DocumentStart {
  key: string;
  importedAt: string;
}

export function startDocument(): DocumentStart {
  return { key: crypto.randomUUID(), importedAt: new Date().toISOString() };
}

/** A failed import: no attachments, no PDF, no invoice; the report records the failure. */
export function failedDocument(
  start: DocumentStart,
  filename: string,
  bytes: Uint8Array,
  error: string,
  reportText: string = error,
): ImportedDocument {
  return {
    key: start.key,
    filename,
    original: bytes,
    attachments: [],
    importedAt: start.importedAt,
    error,
    report: gradeReport([], undefined, reportText),
  };
}
