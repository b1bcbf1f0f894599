import type {
  Finding,
  FindingType,
  Report,
  Severity,
  StepId,
  StepStatus,
} from "../../engine/shared";
import type { ValidationResult } from "../protocol";
import { explainOfficialMessage } from "./explain";

/** The name a step filled by this result shows. */
function validatorName(result: ValidationResult): string {
  return result.engine === "kosit" ? "KoSIT" : "Mustangproject";
}

/** Writes an official result into one step; its id and label stay. */
export function setStepOfficially(
  report: Report,
  id: StepId,
  status: StepStatus,
  result: ValidationResult,
  detail?: string,
): void {
  const index = report.steps.findIndex((step) => step.id === id);
  const step = report.steps[index];
  if (step === undefined) return;
  report.steps[index] = {
    id: step.id,
    label: step.label,
    status,
    ...(detail !== undefined && detail !== "" ? { detail } : {}),
    validator: validatorName(result),
    version: result.version,
    ruleset: result.ruleset,
  };
}

export interface OfficialMessage {
  id: string;
  severity: Severity;
  type: FindingType;
  description: string;
  location: string | undefined;
  field: string | undefined;
  step: StepId;
}

/** A finding of an official report, keys in their fixed order, absent values left out. */
export function officialFinding(message: OfficialMessage): Finding {
  const { explanation, solution } = explainOfficialMessage(message.description);
  return {
    id: message.id,
    severity: message.severity,
    type: message.type,
    description: message.description,
    explanation,
    solution,
    ...(message.location !== undefined ? { location: message.location } : {}),
    ...(message.field !== undefined ? { field: message.field } : {}),
    step: message.step,
  };
}

/** "failed" for any error, else "warning" for any warning, else undefined. */
export function worstOf(findings: readonly Finding[]): StepStatus | undefined {
  if (findings.some((finding) => finding.severity === "error")) return "failed";
  if (findings.some((finding) => finding.severity === "warning")) return "warning";
  return undefined;
}
