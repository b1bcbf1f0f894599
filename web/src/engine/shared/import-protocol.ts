import type { ImportedDocument } from "./document";
import { importFile } from "./import-file";
import type { PdfExtraction } from "./pdf-read";

/** The one message the UI thread sends an import worker. Copied, never transferred. */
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

/** The worker's whole job: one request in, one reply out. */
export async function answerImportRequest(
  request: ImportWorkerRequest,
): Promise<ImportWorkerReply> {
  const { filename, bytes, extracted } = request;
  const result = await importFile(
    filename,
    bytes,
    extracted === undefined ? undefined : () => extracted,
  );
  return { type: "invoice", result };
}
