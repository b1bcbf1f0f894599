import { Limits, type Invoice, type Report } from "../../engine/shared";
import { startWorkerJob, type JobWorker } from "../../engine/ui";
import type { ValidationResult, ValidationWorkerReply, ValidationWorkerRequest } from "../protocol";

/** The part of a Web Worker that a report evaluation uses. */
export type ValidationWorker = JobWorker<ValidationWorkerRequest>;

export type CreateValidationWorker = () => ValidationWorker;

export const createBrowserValidationWorker: CreateValidationWorker = () =>
  new Worker(new URL("../worker/validation.worker.ts", import.meta.url), { type: "module" });

const TIMED_OUT = "Berichtsauswertung hat das Zeitlimit überschritten.";
const WORKER_FAILED = "Berichtsauswertung fehlgeschlagen.";

function isReply(data: unknown): data is ValidationWorkerReply {
  return typeof data === "object" && data !== null && ("report" in data || "error" in data);
}

/** The invoice as the worker gets it: without the field list, the XML and the attachment bytes. */
function slimInvoice(invoice: Invoice): Invoice {
  return { ...invoice, fields: [], xml: "", attachments: [] };
}

/**
 * Evaluates one report in a fresh worker: the local report, with the result merged in
 * when one is given. The first of reply, worker error and time-out decides.
 */
export function runValidationWorker(
  invoice: Invoice,
  isPdf: boolean,
  result?: ValidationResult,
  createWorker: CreateValidationWorker = createBrowserValidationWorker,
): Promise<Report> {
  let worker: ValidationWorker;
  try {
    worker = createWorker();
  } catch {
    return Promise.reject(new Error(WORKER_FAILED));
  }
  const fail = (text: string) => job.reject(new Error(text));
  const job = startWorkerJob<Report>(worker, {
    timeout: { ms: Limits.workerTimeout, expire: () => fail(TIMED_OUT) },
  });
  worker.addEventListener("message", (event) => {
    const reply = event.data;
    if (!isReply(reply)) {
      fail(WORKER_FAILED);
    } else if ("error" in reply && reply.error !== "") {
      fail(reply.error);
    } else if ("report" in reply) {
      job.resolve(reply.report);
    } else {
      fail(WORKER_FAILED);
    }
  });
  worker.addEventListener("error", () => fail(WORKER_FAILED));

  // Copied, not transferred: the session keeps its invoice and the result.
  const request: ValidationWorkerRequest = { invoice: slimInvoice(invoice), isPdf };
  if (result !== undefined) request.result = result;
  worker.postMessage(request);
  return job.promise;
}
