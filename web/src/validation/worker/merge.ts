import { type Invoice, finalizeReport, type Report } from "../../engine/shared";
import { parseXmlSafely } from "../../engine/worker";
import { OFFICIAL_REPORT_BYTES, OFFICIAL_REPORT_NODES, type ValidationResult } from "../protocol";
import { isKositRendering, mergeKositReport } from "./kosit";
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
  const kosit = result.engine === "kosit";
  const root = parseXmlSafely(result.report, OFFICIAL_REPORT_BYTES, {
    nodes: OFFICIAL_REPORT_NODES,
    // KoSIT's HTML rendering of the invoice takes about three nodes per invoice node and
    // is never read here; the saved report keeps it.
    ...(kosit ? { skipContent: isKositRendering } : {}),
  }).documentElement;
  if (kosit) mergeKositReport(report, root, result);
  else mergeMustangReport(report, root, result, invoice, isPdf);
  return finalizeReport(report, invoice, isPdf);
}
