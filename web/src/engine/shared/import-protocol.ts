import type { ImportedDocument } from "./document";
import type { PdfExtraction } from "./pdf-extraction";

/**
 * The one message the UI thread sends an import worker. `bytes` is a copy of the page's
 * own, moved with the message; the page keeps the file for the session.
 */
export interface ImportWorkerRequest {
  filename: string;
  bytes: Uint8Array;
  /** Only for a file that begins with "%PDF-": what the UI thread read from it. */
  extracted?: PdfExtraction;
}

/** The one message an import worker answers with. */
export interface ImportWorkerReply {
  type: "invoice";
  result: ImportedDocument;
}
