/**
 * The stream bound, run in a worker of its own so that reading a large or hostile
 * PDF never holds up the page; the worker is ended with the check.
 */
import type { BoundReply } from "./pdf-bound/bound.worker";
import type { OversizedStream } from "./pdf-bound/bound";
import { startWorkerJob } from "./worker-job";

export {
  findOversizedStream,
  PDF_ATTACHMENT_STREAM_BYTES,
  PDF_STREAM_BYTES,
  STREAMS_TOO_LARGE,
  type OversizedStream,
} from "./pdf-bound/bound";

const CHECK_FAILED = "PDF konnte nicht gelesen werden.";

/** The arrays whose check found every stream within its bound. */
const passed = new WeakSet<Uint8Array>();

function abortError(): DOMException {
  return new DOMException("Abgebrochen", "AbortError");
}

/**
 * The outcome of the check: the first stream past its bound, or a copy of the checked
 * bytes, moved to the check and back, that pdf.js may take over.
 */
export type CheckedPdf =
  { oversized: OversizedStream } | { oversized?: undefined; copy: Uint8Array };

/**
 * The first stream of the PDF past its bound, with a copy of the bytes for pdf.js;
 * rejects with an abort error when the signal fires, and with a German message when
 * the check itself fails. The caller's bytes stay untouched.
 */
export function checkPdfStreams(bytes: Uint8Array, signal?: AbortSignal): Promise<CheckedPdf> {
  if (signal?.aborted) return Promise.reject(abortError());
  // A document's bytes never change: the view opens what the import has just checked.
  if (passed.has(bytes)) return Promise.resolve({ copy: bytes.slice() });
  const worker = new Worker(new URL("./pdf-bound/bound.worker.ts", import.meta.url), {
    type: "module",
    name: "PDF-Prüfung",
  });
  const job = startWorkerJob<CheckedPdf>(worker, { signal });
  worker.addEventListener("message", (event: MessageEvent<BoundReply>) => {
    const reply = event.data;
    if ("failed" in reply) job.reject(new Error(CHECK_FAILED));
    else if ("bytes" in reply) {
      passed.add(bytes);
      job.resolve({ copy: reply.bytes });
    } else job.resolve(reply);
  });
  worker.addEventListener("error", () => job.reject(new Error(CHECK_FAILED)));
  // The copy is moved, not copied again: the page holds the file once besides its own.
  const copy = bytes.slice();
  worker.postMessage(copy, [copy.buffer]);
  return job.promise;
}
