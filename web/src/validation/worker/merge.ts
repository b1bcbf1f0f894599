import { type Invoice, finalizeReport, type Report } from "../../engine/shared";
import { parseXmlSafely } from "../../engine/worker";
import { OFFICIAL_REPORT_BYTES, type ValidationResult } from "../protocol";
import { mergeKositReport } from "./kosit";
import { mergeMustangReport } from "./mustang";

/**
 * A new, graded report: the local one with the official validator's steps and findings.
 * Throws on a report it cannot use, before anything of it reaches the result; the local
 * report is never changed.
 */
export function mergeOfficialReport(
  local: Report,
  result: ValidationResult,
  invoice: Invoice | undefined,
  isPdf: boolean,
): Report {
  const report = structuredClone(local);
  report.checkedAt = new Date().toISOString();
  report.officialReport = result.report;
  const root = parseXmlSafely(result.report, OFFICIAL_REPORT_BYTES).documentElement;
  if (result.engine === "kosit") mergeKositReport(report, root, result);
  else mergeMustangReport(report, root, result, invoice, isPdf);
  return finalizeReport(report, invoice, isPdf);
}
