/**
 * The one place where pdf.js is set up: its worker script, its resources and the
 * options every document is opened with. The extraction and the PDF view both open
 * documents through here.
 */
import { GlobalWorkerOptions, PDFWorker } from "pdfjs-dist";
import type { DocumentInitParameters } from "pdfjs-dist/types/src/display/api";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { BUDGET_MESSAGE, type BudgetMessage } from "./pdfjs-budget";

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
  /** Gives the worker a fresh decompression budget (the bytes of one page's images). */
  budget(bytes: number): void;
}

/** What the page learns of pdf.js's images: each decoded one, and a budget run out. */
export interface ImageWatcher {
  /** A decoded image handed to the page: its bytes, and whether pages share it. */
  image(bytes: number, shared: boolean): void;
  /** The worker decompressed more than its budget. */
  over(): void;
}

interface ImageSize {
  width?: unknown;
  height?: unknown;
  data?: { byteLength?: unknown };
  bitmap?: unknown;
}

function imageBytes(image: ImageSize | undefined): number {
  if (typeof image !== "object" || image === null) return 0;
  const length = image.data?.byteLength;
  if (typeof length === "number") return length;
  const { width, height } = image;
  return typeof width === "number" && typeof height === "number" ? width * height * 4 : 0;
}

/**
 * The worker as pdf.js's message port, with every message from the worker looked at
 * first: decoded images arrive as "obj" (one page's) and "commonobj" (shared) messages.
 */
function watchedPort(thread: Worker, watch: ImageWatcher) {
  const inspect = (message: unknown) => {
    const { action, data } = (message ?? {}) as { action?: unknown; data?: unknown };
    if ((message as Partial<BudgetMessage> | null)?.[BUDGET_MESSAGE] === "over") watch.over();
    if (!Array.isArray(data)) return;
    if (action === "obj" && data[2] === "Image")
      watch.image(imageBytes(data[3] as ImageSize), false);
    else if (action === "commonobj" && data[1] === "Image") {
      watch.image(imageBytes(data[2] as ImageSize), true);
    }
  };
  const wrapped = new WeakMap<object, EventListener>();
  return {
    postMessage: (message: unknown, transfer?: Transferable[]) =>
      thread.postMessage(message, transfer ?? []),
    addEventListener(type: string, listener: EventListener, options?: AddEventListenerOptions) {
      let inner = listener;
      if (type === "message") {
        inner = (event) => {
          inspect((event as MessageEvent).data);
          listener(event);
        };
        wrapped.set(listener, inner);
      }
      thread.addEventListener(type, inner, options);
    },
    removeEventListener(type: string, listener: EventListener) {
      thread.removeEventListener(type, wrapped.get(listener) ?? listener);
    },
    terminate: () => thread.terminate(),
  };
}

/**
 * A worker of its own for one document. pdf.js would otherwise share one worker and,
 * when that cannot start, quietly parse on the UI thread; and destroying a document
 * waits until its busy worker answers. Terminating the thread ends both at once.
 */
export function startPdfWorker(watch?: ImageWatcher): PdfWorkerHandle {
  const thread = watch
    ? new Worker(new URL("./pdfjs.worker.ts", import.meta.url), { type: "module", name: "pdf.js" })
    : new Worker(workerUrl, { type: "module", name: "pdf.js" });
  let reject: (reason: Error) => void = () => {};
  const failed = new Promise<never>((_resolve, rejectFailed) => {
    reject = rejectFailed;
  });
  failed.catch(() => {});
  thread.addEventListener("error", () => reject(new Error("PDF konnte nicht gelesen werden.")));
  const port = watch ? (watchedPort(thread, watch) as unknown as Worker) : thread;
  const pdfWorker = PDFWorker.create({ port });
  return {
    pdfWorker,
    failed,
    terminate() {
      pdfWorker.destroy();
      thread.terminate();
    },
    budget(bytes) {
      thread.postMessage({ [BUDGET_MESSAGE]: "limit", bytes } satisfies BudgetMessage);
    },
  };
}

// The view checks a PDF's streams before it opens the file, as the extraction does.
export { checkPdfStreams, STREAMS_TOO_LARGE } from "./pdf-streams";
