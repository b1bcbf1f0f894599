import {
  buffersOf,
  failedDocument,
  failureMessage,
  isPdf,
  Limits,
  startDocument,
  type DocumentStart,
  type ImportedDocument,
  type ImportWorkerReply,
  type ImportWorkerRequest,
  type PdfExtraction,
  releaseBuffer,
} from "../shared";
import { startWorkerJob, type JobWorker } from "./worker-job";

export type ExtractPdf = (bytes: Uint8Array, signal: AbortSignal) => Promise<PdfExtraction>;

/** The part of a Web Worker that an import job uses. */
export type ImportWorker = JobWorker<ImportWorkerRequest>;

/** Where an import job gets its worker and the PDF extraction from; tests replace both. */
export interface ImportEnvironment {
  createWorker(): ImportWorker;
  loadExtraction(): Promise<ExtractPdf>;
}

export const browserImportEnvironment: ImportEnvironment = {
  createWorker: () =>
    new Worker(new URL("../worker/import.worker.ts", import.meta.url), { type: "module" }),
  // pdf.js is not part of the start-up code; the module stays loaded once imported.
  loadExtraction: () => import("./pdf-extract").then((module) => module.extractPdf),
};

const WORKER_FAILED = "Datei konnte nicht sicher verarbeitet werden.";
const WORKER_FAILED_REPORT = "Fehler in der Hintergrundverarbeitung.";
const TIMED_OUT = "Verarbeitung nach 30 Sekunden abgebrochen.";
const TIMED_OUT_REPORT = "Zeitlimit überschritten.";
const PDF_UNREADABLE = "PDF konnte nicht gelesen werden.";

/** The document of a PDF whose extraction, or the loading of its module, failed. */
export function extractionFailedDocument(
  start: DocumentStart,
  filename: string,
  bytes: Uint8Array,
  failure: unknown,
): ImportedDocument {
  const message = failureMessage(failure, PDF_UNREADABLE);
  return failedDocument(start, filename, bytes, message, message);
}

function isReply(data: unknown): data is ImportWorkerReply {
  return typeof data === "object" && data !== null && "type" in data && data.type === "invoice";
}

/**
 * Sends the request with a copy of the bytes that is moved, not copied again; this
 * thread keeps its own for the session and for error documents. The extraction's
 * attachments are not needed here any more and move with it.
 */
function postRequest(worker: ImportWorker, request: ImportWorkerRequest): void {
  const bytes = request.bytes.slice();
  const attachments = request.extracted?.attachments.map((attachment) => attachment.content) ?? [];
  worker.postMessage({ ...request, bytes }, buffersOf([bytes, ...attachments]));
}

/**
 * The worker's document with this thread's bytes in place of the worker's copy of them,
 * which is let go at once: the session holds each file once.
 */
function withOwnBytes(result: ImportedDocument, bytes: Uint8Array): ImportedDocument {
  const returned = result.original;
  // The worker's copy is of these bytes, and its document keeps them unchanged.
  if (returned === bytes || returned.length !== bytes.length) return result;
  const own = { ...result, original: bytes, ...(result.pdf === undefined ? {} : { pdf: bytes }) };
  const shared = result.attachments.some(
    (attachment) => attachment.bytes.buffer === returned.buffer,
  );
  if (!shared) releaseBuffer(returned.buffer);
  return own;
}

/**
 * Imports one file in a fresh worker, a PDF after its extraction on this thread. One
 * timer bounds the whole job; whichever of reply, worker error, extraction failure,
 * time-out and abort comes first decides, and everything later is ignored. Resolves
 * with a document in every case but the caller's abort, which rejects.
 */
export function runImportWorker(
  filename: string,
  bytes: Uint8Array,
  signal: AbortSignal,
  environment: ImportEnvironment = browserImportEnvironment,
): Promise<ImportedDocument> {
  const start = startDocument();
  let worker: ImportWorker;
  try {
    worker = environment.createWorker();
  } catch {
    // A worker that cannot even be created (e.g. refused by the policy) is a failed
    // background job like any other: the file still becomes a document.
    return Promise.resolve(
      failedDocument(start, filename, bytes, WORKER_FAILED, WORKER_FAILED_REPORT),
    );
  }
  const extraction = new AbortController();
  const failed = (error: string, reportText: string) =>
    failedDocument(start, filename, bytes, error, reportText);
  const job = startWorkerJob<ImportedDocument>(worker, {
    timeout: {
      ms: Limits.workerTimeout,
      expire: () => job.resolve(failed(TIMED_OUT, TIMED_OUT_REPORT)),
    },
    signal,
    abortText: "Import abgebrochen",
    // pdf.js drops the document it was opening.
    onEnd: () => extraction.abort(),
  });
  if (job.ended()) return job.promise;
  worker.addEventListener("message", (event) => {
    if (isReply(event.data)) job.resolve(withOwnBytes(event.data.result, bytes));
  });
  worker.addEventListener("error", () => job.resolve(failed(WORKER_FAILED, WORKER_FAILED_REPORT)));

  if (!isPdf(bytes)) {
    postRequest(worker, { filename, bytes });
    return job.promise;
  }
  void (async () => {
    let extracted: PdfExtraction;
    try {
      const extractPdf = await environment.loadExtraction();
      if (job.ended()) return;
      extracted = await extractPdf(bytes, extraction.signal);
    } catch (failure) {
      job.resolve(extractionFailedDocument(start, filename, bytes, failure));
      return;
    }
    if (!job.ended()) postRequest(worker, { filename, bytes, extracted });
  })();
  return job.promise;
}
