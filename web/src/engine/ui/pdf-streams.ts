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

function abortError(): DOMException {
  return new DOMException("Abgebrochen", "AbortError");
}

/**
 * The first stream of the PDF past its bound, or undefined; rejects with an abort
 * error when the signal fires, and with a German message when the check itself fails.
 */
export function checkPdfStreams(
  bytes: Uint8Array,
  signal?: AbortSignal,
): Promise<OversizedStream | undefined> {
  if (signal?.aborted) return Promise.reject(abortError());
  const worker = new Worker(new URL("./pdf-bound/bound.worker.ts", import.meta.url), {
    type: "module",
    name: "PDF-Prüfung",
  });
  const job = startWorkerJob<OversizedStream | undefined>(worker, { signal });
  worker.addEventListener("message", (event: MessageEvent<BoundReply>) => {
    if ("failed" in event.data) job.reject(new Error(CHECK_FAILED));
    else job.resolve(event.data.oversized ?? undefined);
  });
  worker.addEventListener("error", () => job.reject(new Error(CHECK_FAILED)));
  // Copied, not transferred: the caller keeps its bytes.
  worker.postMessage(bytes);
  return job.promise;
}
