import { initialReport } from "../../engine/worker";
import {
  REPORT_UNUSABLE,
  type ValidationWorkerReply,
  type ValidationWorkerRequest,
} from "../protocol";
import { mergeOfficialReport } from "./merge";

/** The validation worker's whole job: a fresh local report, with the official result merged in. */
export function answerValidationRequest(request: ValidationWorkerRequest): ValidationWorkerReply {
  try {
    const { invoice, isPdf, result } = request;
    const local = initialReport(invoice, undefined, isPdf);
    if (result === undefined) return { report: local };
    return { report: mergeOfficialReport(local, result, invoice, isPdf) };
  } catch {
    // The merge's own reasons are for tests and tools; the user learns only that it failed.
    return { error: REPORT_UNUSABLE };
  }
}
