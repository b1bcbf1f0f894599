import { type Invoice, Limits, type Report } from "../engine/shared";

/** What the host's `validate_invoice` answers: the official validator's report and who made it. */
export interface ValidationResult {
  engine: "kosit" | "mustang";
  /** The validator's report as XML text. */
  report: string;
  version: string;
  ruleset: string;
  /** True when the host validated the PDF itself (implies Mustang). */
  pdfChecked: boolean;
}

/** The one message the UI thread sends a validation worker. Copied, never transferred. */
export interface ValidationWorkerRequest {
  /** Without `fields`, `xml` and `attachments`: the checks need none of them. */
  invoice: Invoice;
  isPdf: boolean;
  /** Absent when only a fresh local report is wanted. */
  result?: ValidationResult;
}

/** The one message a validation worker answers with. */
export type ValidationWorkerReply = { report: Report } | { error: string };

/** The largest official report that is read: the host's own output bound. */
export const OFFICIAL_REPORT_BYTES = 33554432;

/**
 * Most nodes of an official report that is read, KoSIT's rendering of the invoice
 * left aside: the report of the largest invoice the import takes (10,000 lines) with
 * up to ten messages per line, each an element with its text, and room for the
 * scenario, the step results and the verdict.
 */
export const OFFICIAL_REPORT_NODES = Limits.lines * 10 * 2 + 10000;

/** What the user learns of any refused official report; the merge's own reasons stay inside. */
export const REPORT_UNUSABLE =
  "Der offizielle Prüfbericht konnte nicht sicher ausgewertet werden. Die Normprüfung bleibt nicht verfügbar.";
