import { getDocument, type PDFDocumentProxy } from "pdfjs-dist";
import { Limits } from "../../engine/shared";
import { basePdfOptions, checkPdfStreams, startPdfWorker } from "../../engine/ui/pdfjs";

/** One opening of a PDF for the view. */
export interface PdfOpening {
  /** Settles with the opened document, or rejects with pdf.js's failure. */
  readonly promise: Promise<PDFDocumentProxy>;
  /** Ends the loading task and its worker; later results are dropped. Idempotent. */
  destroy(): void;
  /**
   * Starts counting a page's decoded images anew; `onOver` is called once when the page,
   * or the document's shared images with it, pass their bound. By then pdf.js's worker
   * has been ended, so nothing more is decoded.
   */
  watchPage(onOver: () => void): void;
}

/** Decoded image data one page may hold (four images of 16 megapixels). */
export const PAGE_IMAGE_BYTES = 256 * 1048576;
/** Decoded image data the view may hold: the page's and the document's shared images. */
export const VIEW_IMAGE_BYTES = 512 * 1048576;

/**
 * Opens a copy of the bytes for drawing page images only: no system fonts, embedded
 * fonts loaded as font faces, no offscreen canvas, no platform image decoder.
 */
export function openPdf(bytes: Uint8Array): PdfOpening {
  // pdf.js would inflate an oversized stream completely before any of its own limits;
  // the check runs in a worker of its own, ended when the opening is destroyed.
  const checking = new AbortController();
  let opened: PdfOpening | undefined;
  let watching: (() => void) | undefined;
  let destroyed = false;
  const promise = checkPdfStreams(bytes, checking.signal).then((checked) => {
    if (checked.oversized !== undefined) {
      throw new Error("PDF überschreitet das Ressourcenlimit.");
    }
    if (destroyed) throw new DOMException("Abgebrochen", "AbortError");
    const document = openChecked(checked.copy);
    opened = document;
    if (watching) document.watchPage(watching);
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
    watchPage(onOver) {
      watching = onOver;
      opened?.watchPage(onOver);
    },
  };
}

/** Opens the checked copy; pdf.js takes it over. */
function openChecked(copy: Uint8Array): PdfOpening {
  let pageBytes = 0;
  let sharedBytes = 0;
  let over = false;
  let onOver: (() => void) | undefined;
  const end = () => {
    if (over) return;
    over = true;
    worker.terminate();
    onOver?.();
  };
  const worker = startPdfWorker({
    image(size, shared) {
      pageBytes += size;
      if (shared) sharedBytes += size;
      if (pageBytes > PAGE_IMAGE_BYTES || sharedBytes + pageBytes > VIEW_IMAGE_BYTES) end();
    },
    over: end,
  });
  worker.budget(PAGE_IMAGE_BYTES);
  const task = getDocument({
    ...basePdfOptions(),
    data: copy,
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
    watchPage(handler) {
      onOver = handler;
      // Shared images stay with the document; the page's own are counted anew.
      pageBytes = 0;
      worker.budget(PAGE_IMAGE_BYTES);
      if (over) handler();
    },
  };
}
