/// <reference lib="webworker" />
/**
 * pdf.js's worker under a budget for what it decompresses: pdf.js decodes the Flate
 * and Brotli data of every image on a page at once through the platform's
 * decompressor and sends none of them before all are done, so a page of many large
 * images would fill this thread long before the page could count them. Past the
 * page's budget the decompression fails and the page is told, which ends this worker.
 */
import { BUDGET_MESSAGE, type BudgetMessage } from "./pdfjs-budget";
// Loaded with this module, before any message comes: pdf.js looks the decompressor up
// only when it decodes, by then the budgeted one is in place.
import "pdfjs-dist/build/pdf.worker.min.mjs";

const Native = globalThis.DecompressionStream;
let used = 0;
let limit = Number.POSITIVE_INFINITY;
let told = false;

self.addEventListener("message", (event: MessageEvent<unknown>) => {
  const data = event.data as Partial<BudgetMessage> | null;
  if (data?.[BUDGET_MESSAGE] === "limit" && typeof data.bytes === "number") {
    used = 0;
    limit = data.bytes;
  }
});

class BudgetedDecompressionStream {
  readonly writable: WritableStream<BufferSource>;
  readonly readable: ReadableStream<Uint8Array>;
  constructor(format: CompressionFormat) {
    const inner = new Native(format);
    this.writable = inner.writable;
    this.readable = inner.readable.pipeThrough(
      new TransformStream<Uint8Array, Uint8Array>({
        transform(chunk, controller) {
          used += chunk.byteLength;
          if (used > limit) {
            if (!told) self.postMessage({ [BUDGET_MESSAGE]: "over" } satisfies BudgetMessage);
            told = true;
            controller.error(new Error("budget"));
            return;
          }
          controller.enqueue(chunk);
        },
      }),
    );
  }
}

if (Native !== undefined) {
  globalThis.DecompressionStream =
    BudgetedDecompressionStream as unknown as typeof DecompressionStream;
}
