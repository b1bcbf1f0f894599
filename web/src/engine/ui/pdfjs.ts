/**
 * The one place where pdf.js is set up: its worker script, its resources and the
 * options every document is opened with. The extraction and the PDF view both open
 * documents through here.
 */
import { GlobalWorkerOptions, PDFWorker } from "pdfjs-dist";
import type { DocumentInitParameters } from "pdfjs-dist/types/src/display/api";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

GlobalWorkerOptions.workerSrc = workerUrl;

/** Largest image that pdf.js decodes, in pixels. */
export const PDF_MAX_IMAGE_PIXELS = 16000000;

/**
 * Folders of character maps, standard fonts and image decoders, copied beside the
 * page at build time. Absolute, because pdf.js may fetch them from its worker, whose
 * own address lies in another folder.
 */
function resourceUrl(folder: "cmaps" | "standard_fonts" | "wasm"): string {
  return new URL(`pdfjs/${folder}/`, document.baseURI).href;
}

/** Options shared by every document the program opens. */
export function basePdfOptions(): DocumentInitParameters {
  return {
    cMapUrl: resourceUrl("cmaps"),
    standardFontDataUrl: resourceUrl("standard_fonts"),
    wasmUrl: resourceUrl("wasm"),
    useSystemFonts: false,
    maxImageSize: PDF_MAX_IMAGE_PIXELS,
    enableXfa: false,
  };
}

export interface PdfWorkerHandle {
  /** The pdf.js side of the worker, to pass as the `worker` option. */
  readonly pdfWorker: PDFWorker;
  /** Rejects when the worker script cannot be started. */
  readonly failed: Promise<never>;
  /** Ends the worker thread at once, even in the middle of parsing. */
  terminate(): void;
}

/**
 * A worker of its own for one document. pdf.js would otherwise share one worker and,
 * when that cannot start, quietly parse on the UI thread; and destroying a document
 * waits until its busy worker answers. Terminating the thread ends both at once.
 */
export function startPdfWorker(): PdfWorkerHandle {
  const thread = new Worker(workerUrl, { type: "module", name: "pdf.js" });
  let reject: (reason: Error) => void = () => {};
  const failed = new Promise<never>((_resolve, rejectFailed) => {
    reject = rejectFailed;
  });
  failed.catch(() => {});
  thread.addEventListener("error", () => reject(new Error("PDF konnte nicht gelesen werden.")));
  const pdfWorker = PDFWorker.create({ port: thread });
  return {
    pdfWorker,
    failed,
    terminate() {
      pdfWorker.destroy();
      thread.terminate();
    },
  };
}

// The view checks a PDF's streams before it opens the file, as the extraction does.
export { checkPdfStreams, STREAMS_TOO_LARGE } from "./pdf-streams";
