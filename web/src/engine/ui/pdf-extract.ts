import { getDocument } from "pdfjs-dist";
import type { PdfExtraction } from "../shared";
import { EXTRACTION_OPTIONS, oversizedFailure, pdfjsFailure, readPdfDocument } from "./pdf-read";
import { checkPdfStreams } from "./pdf-streams";
import { basePdfOptions, startPdfWorker } from "./pdfjs";

export type { ExtractedAttachment, PdfExtraction, PdfInvoiceMetadata } from "../shared";
export type { XmpProperties } from "./pdf-read";
export { attachmentFilename, invoiceMetadata } from "./pdf-read";

function abortError(): DOMException {
  return new DOMException("Abgebrochen", "AbortError");
}

/**
 * Opens a PDF with pdf.js and reads its file attachments and the invoice its XMP
 * metadata declares. Rejects with "Abgebrochen" (AbortError) as soon as the signal
 * fires, whatever pdf.js is busy with; the worker is ended with it.
 */
export async function extractPdf(bytes: Uint8Array, signal: AbortSignal): Promise<PdfExtraction> {
  if (signal.aborted) throw abortError();
  const checked = await checkPdfStreams(bytes, signal);
  if (checked.oversized !== undefined) throw oversizedFailure(checked.oversized);
  const worker = startPdfWorker();
  let stopListening = () => {};
  const aborted = new Promise<never>((_resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener("abort", onAbort, { once: true });
    stopListening = () => signal.removeEventListener("abort", onAbort);
  });
  aborted.catch(() => {});
  const interrupted = Promise.race([aborted, worker.failed]);
  interrupted.catch(() => {});
  const task = getDocument({
    ...basePdfOptions(),
    // pdf.js takes over the checked copy; the caller keeps its bytes.
    data: checked.copy,
    worker: worker.pdfWorker,
    ...EXTRACTION_OPTIONS,
  });
  try {
    return await Promise.race([task.promise.then(readPdfDocument), interrupted]);
  } catch (failure) {
    throw pdfjsFailure(failure);
  } finally {
    // An idle worker confirms the destruction at once; a busy or broken one is not
    // waited for, since the thread is ended right after.
    await Promise.race([task.destroy(), interrupted]).catch(() => {});
    stopListening();
    worker.terminate();
  }
}
