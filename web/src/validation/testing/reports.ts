import type { InvoiceFormat } from "../../engine/shared";
import type { ValidationResult } from "../protocol";

/** A hand-made message of a VARL report; absent attributes are left out. */
export interface VarlMessage {
  code?: string;
  level?: string;
  xpathLocation?: string;
  text?: string;
}

export interface VarlStep {
  id?: string;
  valid?: string;
  locations?: string[];
  messages?: VarlMessage[];
}

export interface VarlReport {
  valid?: string;
  /** Without a matched scenario the report says so instead. */
  scenario?: boolean;
  engine?: string | null;
  timestamp?: string;
  customLevels?: [level: string, code: string][];
  steps?: VarlStep[];
  assessment?: "accept" | "reject";
}

const attribute = (name: string, value: string | undefined) =>
  value === undefined ? "" : ` ${name}="${value}"`;

/** A VARL report as the KoSIT validator writes it, with the namespaces it uses. */
export function varlReport(spec: VarlReport = {}): string {
  const steps = (spec.steps ?? [])
    .map((step) => {
      const resources = (step.locations ?? [])
        .map(
          (location) =>
            `<s:resource><s:name>R</s:name><s:location>${location}</s:location></s:resource>`,
        )
        .join("");
      const messages = (step.messages ?? [])
        .map(
          (message) =>
            `<rep:message${attribute("code", message.code)}${attribute("level", message.level)}${attribute("xpathLocation", message.xpathLocation)}>${message.text ?? ""}</rep:message>`,
        )
        .join("");
      return `<rep:validationStepResult${attribute("id", step.id)}${attribute("valid", step.valid)}>${resources}${messages}</rep:validationStepResult>`;
    })
    .join("");
  const levels = (spec.customLevels ?? [])
    .map(([level, code]) => `<s:customLevel level="${level}">${code}</s:customLevel>`)
    .join("");
  const scenario = `<s:scenario><s:name>EN16931 XRechnung (UBL Invoice)</s:name><s:createReport>${levels}</s:createReport></s:scenario>`;
  const body =
    spec.scenario === false
      ? `<rep:noScenarioMatched/>`
      : `<rep:scenarioMatched>${scenario}${steps}</rep:scenarioMatched>`;
  const engine =
    spec.engine === null
      ? ""
      : `<rep:engine><rep:name>${spec.engine ?? "KoSIT Validator 1.6.3"}</rep:name></rep:engine>`;
  const timestamp =
    spec.timestamp === undefined ? "" : `<rep:timestamp>${spec.timestamp}</rep:timestamp>`;
  const assessment =
    spec.assessment === undefined
      ? ""
      : `<rep:assessment><rep:${spec.assessment}><rep:explanation/></rep:${spec.assessment}></rep:assessment>`;
  return (
    `<?xml version="1.0" encoding="UTF-8"?>` +
    `<rep:report xmlns:rep="http://www.xoev.de/de/validator/varl/1" xmlns:s="http://www.xoev.de/de/validator/framework/1/scenarios" valid="${spec.valid ?? "true"}">` +
    `${engine}${timestamp}${body}${assessment}</rep:report>`
  );
}

export const MUSTANG_RULESET = "ZUGFeRD 2.5.2 / Factur-X 1.09.2 (Mustang ZF_250)";

export function mustangResult(
  report: string,
  version = "2.26.0",
  pdfChecked = true,
): ValidationResult {
  return { engine: "mustang", report, version, ruleset: MUSTANG_RULESET, pdfChecked };
}

/** What the host's KoSIT run answers for an invoice of this format. */
export function kositResult(report: string, format: InvoiceFormat): ValidationResult {
  return {
    engine: "kosit",
    report,
    version: "1.6.3",
    ruleset:
      format === "XRechnung"
        ? "XRechnung 3.0.2 / 2026-08-31 / EN16931 1.3.16"
        : "EN16931 1.3.17 (UBL 2.1 / CII D16B)",
    pdfChecked: false,
  };
}
