import type { Invoice } from "./model";
import { APP_VERSION } from "./version";

/**
 * The check report of one document: eight fixed steps, the findings of every check
 * that really ran, completeness and one overall status. Plain data only, so it
 * crosses workers by structured cloning and is written out as JSON unchanged.
 */

export type ReportStatus = "passed" | "warning" | "failed" | "unavailable";
/** "not-run": nothing there to check. */
export type StepStatus = ReportStatus | "not-run";
export type Severity = "error" | "warning" | "information";
export type FindingType =
  "Plausibilität" | "Import" | "Format" | "XML-Schema" | "Schematron" | "Mustangproject";

export const STEP_IDS = [
  "readability",
  "xml",
  "schema",
  "en16931",
  "xrechnung",
  "profile",
  "pdfa",
  "plausibility",
] as const;
export type StepId = (typeof STEP_IDS)[number];

export const STEP_LABELS: Readonly<Record<StepId, string>> = Object.freeze({
  readability: "Dateilesbarkeit",
  xml: "XML-Wohlgeformtheit",
  schema: "XML-Schema (XSD)",
  en16931: "EN-16931-Geschäftsregeln",
  xrechnung: "XRechnung-Regeln",
  profile: "ZUGFeRD-/Factur-X-Profilregeln",
  pdfa: "PDF/A-Konformität",
  plausibility: "Lokale Plausibilitätsprüfung",
});

/** Who produced a local result; official steps name their validator instead. */
export const LOCAL_VALIDATOR = "VKZ lokal";
export const UNAVAILABLE_DETAIL = "In dieser Umgebung nicht ausgeführt.";

export interface Step {
  id: StepId;
  label: string;
  status: StepStatus;
  detail?: string;
  /** "VKZ lokal", "KoSIT" or "Mustangproject". */
  validator?: string;
  version?: string;
  /** Only on steps an official validator filled. */
  ruleset?: string;
}

export interface Finding {
  /** "VKZ-…" for local findings, the validator's rule code for official ones. */
  id: string;
  severity: Severity;
  type: FindingType;
  description: string;
  explanation: string;
  /** A model path (lines.3.net) or a business term / criterion of an official report. */
  field?: string;
  solution?: string;
  step: StepId;
  /** Position in the XML, from an official validator. */
  location?: string;
}

export interface Report {
  /** ISO 8601 UTC with milliseconds. */
  checkedAt: string;
  complete: boolean;
  status: ReportStatus;
  /** Always the eight steps of STEP_IDS, in that order. */
  steps: Step[];
  messages: Finding[];
  /** The official validator's report XML, once one was merged. */
  officialReport?: string;
}

/** The finding of a failed import, or of a validation that could not be completed. */
export function importFinding(error: string): Finding {
  return {
    id: "VKZ-IMPORT",
    type: "Import",
    severity: "error",
    step: "readability",
    description: error,
    explanation: error,
    solution: "Originaldatei beim Aussteller prüfen lassen.",
  };
}

/** Appended by the import to the report of a PDF that carries no readable invoice. */
export function pdfWithoutXmlFinding(): Finding {
  return {
    id: "VKZ-PDF-NO-XML",
    severity: "warning",
    step: "xml",
    type: "Format",
    description: "Keine lesbare unterstützte Rechnungs-XML im PDF gefunden.",
    explanation: "Das PDF kann angezeigt werden. Es wurde keine strukturierte E-Rechnung erkannt.",
  };
}

function freshStep(id: StepId): Step {
  return { id, label: STEP_LABELS[id], status: "unavailable", detail: UNAVAILABLE_DETAIL };
}

function setLocally(step: Step, status: StepStatus, detail: string): void {
  step.status = status;
  step.detail = detail;
  if (status === "passed" || step.id === "plausibility") step.validator = LOCAL_VALIDATOR;
  step.version = APP_VERSION;
}

function worstSeverity(findings: readonly Finding[]): StepStatus {
  if (findings.some((finding) => finding.severity === "error")) return "failed";
  if (findings.some((finding) => finding.severity === "warning")) return "warning";
  return "passed";
}

/**
 * Builds and grades the report of a document from the findings of the local checks:
 * pass an invoice or an error text, never both. The checks themselves run in the
 * import worker (initialReport there); a failed import has no findings.
 */
export function gradeReport(
  findings: Finding[],
  invoice?: Invoice,
  error?: string,
  isPdf = false,
): Report {
  const steps = STEP_IDS.map(freshStep);
  const step = Object.fromEntries(steps.map((entry) => [entry.id, entry])) as Record<StepId, Step>;

  if (error !== undefined) setLocally(step.readability, "failed", error);
  else setLocally(step.readability, "passed", "Datei innerhalb der Ressourcenlimits gelesen.");

  if (invoice) setLocally(step.xml, "passed", "XML ohne DTD/Entities sicher geparst.");
  else setLocally(step.xml, "not-run", "Keine unterstützten XML-Rechnungsdaten verfügbar.");

  if (invoice) {
    setLocally(
      step.plausibility,
      worstSeverity(findings),
      "Zusätzliche VKZ-Prüfungen; ersetzen keine Normvalidierung.",
    );
  } else {
    setLocally(step.plausibility, "not-run", "Keine Rechnungsdaten verfügbar.");
  }

  // PDF/A can only be judged by the official validator.
  if (!isPdf) setLocally(step.pdfa, "not-run", "Keine PDF-Datei vorhanden.");

  const messages = error !== undefined ? [...findings, importFinding(error)] : findings;
  const report: Report = {
    checkedAt: new Date().toISOString(),
    complete: false,
    status: "unavailable",
    steps,
    messages,
  };
  return finalizeReport(report, invoice, isPdf);
}

/** The steps that must have a result before a report counts as complete. */
export function requiredSteps(invoice?: Invoice, isPdf = false): StepId[] {
  const required: StepId[] = ["readability", "xml", "schema", "plausibility"];
  if (invoice?.format === "XRechnung") {
    required.push("en16931", "xrechnung");
  } else if (invoice?.format === "ZUGFeRD / Factur-X") {
    required.push("profile");
    if (invoice.profile === "EN 16931" || invoice.profile === "EXTENDED") required.push("en16931");
  } else {
    required.push("en16931");
  }
  if (isPdf) required.push("pdfa");
  return required;
}

const RESULT_STATUSES: ReadonlySet<StepStatus> = new Set(["passed", "failed", "warning"]);

/** Writes completeness and status into the report and returns it. */
export function finalizeReport(report: Report, invoice?: Invoice, isPdf = false): Report {
  const required = new Set(requiredSteps(invoice, isPdf));
  const requiredStatuses = report.steps
    .filter((step) => required.has(step.id))
    .map((step) => step.status);
  // A required step missing from the list has no result either.
  const complete =
    requiredStatuses.length === required.size &&
    requiredStatuses.every((status) => RESULT_STATUSES.has(status));
  const severities = new Set(report.messages.map((finding) => finding.severity));

  let status: ReportStatus;
  if (severities.has("error") || requiredStatuses.includes("failed")) status = "failed";
  else if (complete) status = severities.has("warning") ? "warning" : "passed";
  else status = "unavailable";

  report.complete = complete;
  report.status = status;
  return report;
}
