import { getDocument, type PDFDocumentProxy } from "pdfjs-dist";
import { Limits } from "../../engine/shared";
import { basePdfOptions, checkPdfStreams, startPdfWorker } from "../../engine/ui/pdfjs";

/** One opening of a PDF for the view. */
export interface PdfOpening {
  /** Settles with the opened document, or rejects with pdf.js's failure. */
  readonly promise: Promise<PDFDocumentProxy>;
  /** Ends the loading task and its worker; later results are dropped. Idempotent. */
  destroy(): void;
}

/**
 * Opens a copy of the bytes for drawing page images only: no system fonts, embedded
 * fonts loaded as font faces, no offscreen canvas, no platform image decoder.
 */
export function openPdf(bytes: Uint8Array): PdfOpening {
  // pdf.js would inflate an oversized stream completely before any of its own limits;
  // the check runs in a worker of its own, ended when the opening is destroyed.
  const checking = new AbortController();
  let opened: { destroy(): void } | undefined;
  let destroyed = false;
  const promise = checkPdfStreams(bytes, checking.signal).then((oversized) => {
    if (oversized !== undefined) throw new Error("PDF überschreitet das Ressourcenlimit.");
    if (destroyed) throw new DOMException("Abgebrochen", "AbortError");
    const document = openChecked(bytes);
    opened = document;
    return document.promise;
  });
  promise.catch(() => {});
  return {
    promise,
    destroy() {
      if (destroyed) return;
      destroyed = true;
      checking.abort();
      opened?.destroy();
    },
  };
}

function openChecked(bytes: Uint8Array): PdfOpening {
  const worker = startPdfWorker();
  const task = getDocument({
    ...basePdfOptions(),
    data: bytes.slice(),
    worker: worker.pdfWorker,
    disableFontFace: false,
    isOffscreenCanvasSupported: false,
    isImageDecoderSupported: false,
    // Pages are drawn on the UI thread's canvas; a renderer worker would need one.
    disableWorkerRendering: true,
  });
  const promise = Promise.race([task.promise, worker.failed]);
  promise.catch(() => {});
  let destroyed = false;
  return {
    promise,
    destroy() {
      if (destroyed) return;
      destroyed = true;
      // An idle worker confirms at once, and pdf.js then drops the document's font
      // faces; a worker stuck in a page is ended without its answer.
      let timer: ReturnType<typeof setTimeout> | undefined;
      const stuck = new Promise<void>((resolve) => {
        timer = setTimeout(resolve, Limits.workerTimeout);
      });
      void Promise.race([task.destroy().catch(() => {}), stuck]).then(() => {
        clearTimeout(timer);
        worker.terminate();
      });
    },
  };
}
