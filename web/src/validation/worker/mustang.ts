import type { Element } from "@xmldom/xmldom";
import type { Invoice, Finding, Report, Severity } from "../../engine/shared";
import type { ValidationResult } from "../protocol";
import {
  attributeOf,
  descendants,
  firstChild,
  firstDescendant,
  localNamed,
  ownText,
  textOf,
} from "./elements";
import { officialFinding, setStepOfficially } from "./official";

const UNKNOWN_FORMAT = "Unbekanntes Mustang-Berichtsformat.";
const NO_XML_RESULT = "Mustang hat keinen XML-Prüfabschluss geliefert.";
const VERSION_MISMATCH = "Mustang-Version im Bericht stimmt nicht mit der Laufzeit überein.";
const SCHEMA_DETAIL = "XML-Gesamtergebnis des Mustang-Validators (Schema und Profilregeln).";
const PROFILE_DETAIL = "Gebündelte Originalregeln des erkannten Profils; siehe Originalbericht.";
const PDFA_DEVIATION = "Mustang/veraPDF meldet eine PDF/A-3- oder Hybrid-Metadatenabweichung.";
const PDFA_UNPROVEN =
  "Kein vollständiger, eindeutig zuordenbarer veraPDF-/PDF/A-3-Nachweis im Bericht.";

/** Each kind of message element, in the order in which their findings are appended. */
const MESSAGE_KINDS: readonly (readonly [string, Severity])[] = [
  ["error", "error"],
  ["warning", "warning"],
  ["notice", "information"],
];

const RULE_ID = /\[ID ([^\]]+)\]/;
const BRACKETED = /\[([^\]]+)\]/;
const FLAVOUR = /flavour=(3a|3b|3u)\b/;
const COMPLIANCE = /\bisCompliant=(true|false)\b/;

const ELEMENT_NODE = 1;
const isXml = localNamed("xml");
const isSummary = localNamed("summary");
const isValidator = localNamed("validator");
const isPdf = localNamed("pdf");

function ruleId(description: string, element: Element): string {
  const id = RULE_ID.exec(description)?.[1] ?? BRACKETED.exec(description)?.[1];
  return id ?? `MUSTANG-${attributeOf(element, "type") ?? "UNKNOWN"}`;
}

/** One finding per message element; the element two levels up tells XML from PDF part. */
function messageFinding(element: Element, severity: Severity): Finding {
  const description = textOf(element).trim();
  const grandparent = element.parentNode?.parentNode;
  const inPdf = grandparent?.nodeType === ELEMENT_NODE && isPdf(grandparent as Element);
  return officialFinding({
    id: ruleId(description, element),
    severity,
    type: "Mustangproject",
    description,
    location: attributeOf(element, "location"),
    field: attributeOf(element, "criterion"),
    step: inPdf ? "pdfa" : "profile",
  });
}

/** The PDF/A step from the report's PDF part: its summary and its "key=value" text. */
function mergePdfPart(report: Report, root: Element, result: ValidationResult): void {
  const pdf = firstChild(root, isPdf);
  const summary = pdf === undefined ? undefined : firstChild(pdf, isSummary);
  const status = summary?.getAttribute("status");
  const text = pdf === undefined ? "" : ownText(pdf);
  const flavour = FLAVOUR.exec(text)?.[1];
  const compliance = COMPLIANCE.exec(text)?.[1];

  if (status === "invalid" || compliance === "false") {
    setStepOfficially(report, "pdfa", "failed", result, PDFA_DEVIATION);
  } else if (flavour !== undefined && compliance === "true" && status === "valid") {
    const failed = report.messages.some(
      (finding) => finding.step === "pdfa" && finding.severity === "error",
    );
    setStepOfficially(
      report,
      "pdfa",
      failed ? "failed" : "passed",
      result,
      `PDF/A-${flavour}, tatsächlich durch den gebündelten veraPDF-Validator geprüft; Hybrid-Metadatenprüfung durch Mustang.`,
    );
  } else {
    setStepOfficially(report, "pdfa", "unavailable", result, PDFA_UNPROVEN);
  }
}

/** Fills the schema, profile, en16931 and pdfa steps from a Mustang report. */
export function mergeMustangReport(
  report: Report,
  root: Element | null,
  result: ValidationResult,
  invoice: Invoice | undefined,
  isPdfDocument: boolean,
): void {
  if (root === null || root.localName !== "validation") throw new Error(UNKNOWN_FORMAT);
  const xml = firstDescendant(root, isXml);
  const summary = xml === undefined ? undefined : firstDescendant(xml, isSummary);
  if (xml === undefined || summary === undefined) throw new Error(NO_XML_RESULT);
  const validator = firstDescendant(xml, isValidator);
  if (validator?.getAttribute("version") !== result.version) throw new Error(VERSION_MISMATCH);

  const groups = new Map<string, Element[]>(MESSAGE_KINDS.map(([name]) => [name, []]));
  for (const element of descendants(root)) groups.get(element.localName ?? "")?.push(element);
  for (const [name, severity] of MESSAGE_KINDS) {
    for (const element of groups.get(name) ?? []) {
      report.messages.push(messageFinding(element, severity));
    }
  }

  const profile = report.messages.filter((finding) => finding.step === "profile");
  const xmlResult =
    summary.getAttribute("status") !== "valid" ||
    profile.some((finding) => finding.severity === "error")
      ? "failed"
      : profile.some((finding) => finding.severity === "warning")
        ? "warning"
        : "passed";
  setStepOfficially(report, "schema", xmlResult, result, SCHEMA_DETAIL);
  setStepOfficially(report, "profile", xmlResult, result, PROFILE_DETAIL);
  if (invoice?.profile === "EN 16931" || invoice?.profile === "EXTENDED") {
    setStepOfficially(report, "en16931", xmlResult, result);
  }

  if (isPdfDocument && result.pdfChecked) mergePdfPart(report, root, result);
}
