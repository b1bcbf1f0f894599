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
