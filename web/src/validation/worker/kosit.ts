import type { Element } from "@xmldom/xmldom";
import type { Finding, Report, Severity, StepId } from "../../engine/shared";
import type { ValidationResult } from "../protocol";
import { attributeOf, descendants, firstChild, textOf } from "./elements";
import { officialFinding, setStepOfficially, worstOf } from "./official";

const REPORT_NS = "http://www.xoev.de/de/validator/varl/1";
const SCENARIO_NS = "http://www.xoev.de/de/validator/framework/1/scenarios";

const UNKNOWN_FORMAT = "Unbekanntes KoSIT-Berichtsformat.";
const NO_SCENARIO = "KoSIT konnte kein passendes Prüfszenario zuordnen.";
const VERSION_MISMATCH = "KoSIT-Version im Bericht stimmt nicht mit der Laufzeit überein.";
const NOT_SUCCESSFUL = "KoSIT meldet eine nicht erfolgreiche Prüfung. Siehe Originalbericht.";

const FIRST_BUSINESS_TERM = /BT-\d+/;

function named(namespace: string, localName: string): (element: Element) => boolean {
  return (element) => element.namespaceURI === namespace && element.localName === localName;
}
const isReport = named(REPORT_NS, "report");
const isScenarioMatched = named(REPORT_NS, "scenarioMatched");
const isEngine = named(REPORT_NS, "engine");
const isTimestamp = named(REPORT_NS, "timestamp");
const isAssessment = named(REPORT_NS, "assessment");
const isAccept = named(REPORT_NS, "accept");
const isStepResult = named(REPORT_NS, "validationStepResult");
const isMessage = named(REPORT_NS, "message");
const isLocation = named(SCENARIO_NS, "location");
const isCustomLevel = named(SCENARIO_NS, "customLevel");

/** The verdict's explanation (report/assessment/accept or reject/explanation): KoSIT's HTML. */
export function isKositRendering(localNames: readonly string[]): boolean {
  return (
    localNames.length === 4 &&
    localNames[1] === "assessment" &&
    (localNames[2] === "accept" || localNames[2] === "reject") &&
    localNames[3] === "explanation"
  );
}

function severityOf(level: string | null): Severity {
  if (level === "warning") return "warning";
  if (level === "information") return "information";
  // A missing or unknown level counts as an error.
  return "error";
}

const RANK: Readonly<Record<Severity, number>> = { information: 0, warning: 1, error: 2 };

/**
 * The levels that the matched scenario gives to rule codes. The validator writes each
 * message with the rule's own level, but judges the document by these.
 */
function customLevels(scenarios: readonly Element[]): Map<string, string> {
  const levels = new Map<string, string>();
  for (const scenario of scenarios) {
    for (const element of descendants(scenario)) {
      if (!isCustomLevel(element)) continue;
      const code = textOf(element).trim();
      const level = element.getAttribute("level");
      if (code !== "" && level !== null && !levels.has(code)) levels.set(code, level);
    }
  }
  return levels;
}

/** The report's step for a validation step id, or undefined for a step that is not shown. */
function stepFor(id: string | null, locations: string): StepId | undefined {
  if (id === "val-xsd") return "schema";
  if (id === "val-xml") return "xml";
  if (id?.startsWith("val-sch")) {
    return locations.toLowerCase().includes("xrechnung") ? "xrechnung" : "en16931";
  }
  return undefined;
}

/** Merges one validation step result: its findings, then the step's own status and detail. */
function mergeStepResult(
  report: Report,
  stepResult: Element,
  levels: ReadonlyMap<string, string>,
  result: ValidationResult,
): void {
  const inside = [...descendants(stepResult)];
  const locations = inside.filter(isLocation).map(textOf).join(" ");
  const step = stepFor(stepResult.getAttribute("id"), locations);
  if (step === undefined) return;

  const findings: Finding[] = [];
  let lowered = false;
  for (const message of inside.filter(isMessage)) {
    const code = attributeOf(message, "code");
    const own = severityOf(message.getAttribute("level"));
    const custom = code === undefined ? undefined : levels.get(code);
    const severity = custom === undefined ? own : severityOf(custom);
    if (RANK[severity] < RANK[own]) lowered = true;
    const id = code ?? "KOSIT";
    const description = textOf(message).trim() || id;
    findings.push(
      officialFinding({
        id,
        severity,
        type: step === "schema" ? "XML-Schema" : "Schematron",
        description,
        location: attributeOf(message, "xpathLocation"),
        field: FIRST_BUSINESS_TERM.exec(description)?.[0],
        step,
      }),
    );
  }
  report.messages.push(...findings);

  // A step is invalid when its messages are, at their own levels; where the scenario has
  // lowered them below warning, the step counts as passed, as the validator's verdict does.
  const passed = stepResult.getAttribute("valid") === "true" || lowered;
  const status = worstOf(findings) ?? (passed ? "passed" : "failed");
  setStepOfficially(report, step, status, result, locations);
}

/** Fills the schema, xml, en16931 and xrechnung steps from a VARL report. */
export function mergeKositReport(
  report: Report,
  root: Element | null,
  result: ValidationResult,
): void {
  if (root === null || !isReport(root)) throw new Error(UNKNOWN_FORMAT);
  const elements = [...descendants(root)];
  const scenarios = elements.filter(isScenarioMatched);
  if (scenarios.length === 0) throw new Error(NO_SCENARIO);

  const engine = elements.find(isEngine);
  if (engine === undefined || !textOf(engine).includes(result.version)) {
    throw new Error(VERSION_MISMATCH);
  }
  const timestamp = elements.find(isTimestamp);
  const checkedAt = timestamp === undefined ? "" : textOf(timestamp);
  if (checkedAt.trim() !== "") report.checkedAt = checkedAt;

  const levels = customLevels(scenarios);
  for (const stepResult of elements.filter(isStepResult)) {
    mergeStepResult(report, stepResult, levels, result);
  }

  // The root's verdict counts only where the validator did not accept the document.
  const assessment = elements.find(isAssessment);
  const accepted = assessment !== undefined && firstChild(assessment, isAccept) !== undefined;
  if (
    !accepted &&
    root.getAttribute("valid") !== "true" &&
    !report.steps.some((step) => step.status === "failed")
  ) {
    setStepOfficially(report, "schema", "failed", result, NOT_SUCCESSFUL);
  }
}
