import { describe, expect, it } from "vitest";
import type { Invoice } from "../shared/model";
import { initialReport } from "./plausibility";
import {
  finalizeReport,
  importFinding,
  pdfWithoutXmlFinding,
  requiredSteps,
  STEP_IDS,
  STEP_LABELS,
  type Report,
  type Severity,
  type StepId,
  type StepStatus,
} from "../shared/report";
import { invoice, totals } from "../testing/invoice-fixture";

describe("report model", () => {
  it("has the eight steps in their fixed order with their labels", () => {
    expect(STEP_IDS.map((id) => [id, STEP_LABELS[id]])).toEqual([
      ["readability", "Dateilesbarkeit"],
      ["xml", "XML-Wohlgeformtheit"],
      ["schema", "XML-Schema (XSD)"],
      ["en16931", "EN-16931-Geschäftsregeln"],
      ["xrechnung", "XRechnung-Regeln"],
      ["profile", "ZUGFeRD-/Factur-X-Profilregeln"],
      ["pdfa", "PDF/A-Konformität"],
      ["plausibility", "Lokale Plausibilitätsprüfung"],
    ]);
  });

  it("words the import failure with the error text and no field", () => {
    expect(importFinding("Zeitlimit überschritten.")).toEqual({
      id: "VKZ-IMPORT",
      type: "Import",
      severity: "error",
      step: "readability",
      description: "Zeitlimit überschritten.",
      explanation: "Zeitlimit überschritten.",
      solution: "Originaldatei beim Aussteller prüfen lassen.",
    });
  });

  it("words a PDF without invoice as a warning of the xml step without solution", () => {
    expect(pdfWithoutXmlFinding()).toEqual({
      id: "VKZ-PDF-NO-XML",
      severity: "warning",
      step: "xml",
      type: "Format",
      description: "Keine lesbare unterstützte Rechnungs-XML im PDF gefunden.",
      explanation:
        "Das PDF kann angezeigt werden. Es wurde keine strukturierte E-Rechnung erkannt.",
    });
  });
});

type StepView = [StepId, StepStatus, string | undefined, string | undefined];

/** id, status, validator and version of every step, in order. */
function stepsOf(report: Report): StepView[] {
  return report.steps.map((step) => [step.id, step.status, step.validator, step.version]);
}

const UNAVAILABLE: StepStatus = "unavailable";

describe("initialReport", () => {
  it("without arguments has only local results and is unavailable", () => {
    const report = initialReport();
    expect(Object.keys(report)).toEqual(["checkedAt", "complete", "status", "steps", "messages"]);
    expect(report.checkedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(stepsOf(report)).toEqual([
      ["readability", "passed", "VKZ lokal", "0.1.3"],
      ["xml", "not-run", undefined, "0.1.3"],
      ["schema", UNAVAILABLE, undefined, undefined],
      ["en16931", UNAVAILABLE, undefined, undefined],
      ["xrechnung", UNAVAILABLE, undefined, undefined],
      ["profile", UNAVAILABLE, undefined, undefined],
      ["pdfa", "not-run", undefined, "0.1.3"],
      ["plausibility", "not-run", "VKZ lokal", "0.1.3"],
    ]);
    expect(report.steps.map((step) => step.detail)).toEqual([
      "Datei innerhalb der Ressourcenlimits gelesen.",
      "Keine unterstützten XML-Rechnungsdaten verfügbar.",
      "In dieser Umgebung nicht ausgeführt.",
      "In dieser Umgebung nicht ausgeführt.",
      "In dieser Umgebung nicht ausgeführt.",
      "In dieser Umgebung nicht ausgeführt.",
      "Keine PDF-Datei vorhanden.",
      "Keine Rechnungsdaten verfügbar.",
    ]);
    expect(report.messages).toEqual([]);
    expect([report.complete, report.status]).toEqual([false, "unavailable"]);
  });

  it("builds fresh steps with four keys and local steps with validator and version after them", () => {
    const report = initialReport(invoice());
    expect(report.steps.map((step) => Object.keys(step).join(","))).toEqual([
      "id,label,status,detail,validator,version",
      "id,label,status,detail,validator,version",
      "id,label,status,detail",
      "id,label,status,detail",
      "id,label,status,detail",
      "id,label,status,detail",
      "id,label,status,detail,version",
      "id,label,status,detail,validator,version",
    ]);
    expect(report.steps.map((step) => step.label)).toEqual(STEP_IDS.map((id) => STEP_LABELS[id]));
  });

  it("with an error text fails readability and adds the import finding", () => {
    const report = initialReport(undefined, "Zeitlimit überschritten.");
    expect(report.steps[0]).toEqual({
      id: "readability",
      label: "Dateilesbarkeit",
      status: "failed",
      detail: "Zeitlimit überschritten.",
      version: "0.1.3",
    });
    expect(report.messages).toEqual([importFinding("Zeitlimit überschritten.")]);
    expect([report.complete, report.status]).toEqual([false, "failed"]);
  });

  it("passes the local steps of a consistent XRechnung and stays unavailable", () => {
    const report = initialReport(invoice());
    expect(stepsOf(report)).toEqual([
      ["readability", "passed", "VKZ lokal", "0.1.3"],
      ["xml", "passed", "VKZ lokal", "0.1.3"],
      ["schema", UNAVAILABLE, undefined, undefined],
      ["en16931", UNAVAILABLE, undefined, undefined],
      ["xrechnung", UNAVAILABLE, undefined, undefined],
      ["profile", UNAVAILABLE, undefined, undefined],
      ["pdfa", "not-run", undefined, "0.1.3"],
      ["plausibility", "passed", "VKZ lokal", "0.1.3"],
    ]);
    expect(report.steps[7]?.detail).toBe(
      "Zusätzliche VKZ-Prüfungen; ersetzen keine Normvalidierung.",
    );
    expect(report.steps[1]?.detail).toBe("XML ohne DTD/Entities sicher geparst.");
    expect([report.complete, report.status]).toEqual([false, "unavailable"]);
  });

  it.each([
    ["a warning", invoice({ dueDate: "2024-01-01" }), "warning", "unavailable"],
    [
      "only the reduced-profile information",
      invoice({
        format: "ZUGFeRD / Factur-X",
        profile: "MINIMUM",
        lines: [],
        taxes: [],
        totals: totals({ due: "1" }),
      }),
      "passed",
      "unavailable",
    ],
    ["an error", invoice({ currency: "eur" }), "failed", "failed"],
  ] as const)("grades an invoice with %s", (_name, subject, plausibility, status) => {
    const report = initialReport(subject);
    expect(report.steps[7]?.status).toBe(plausibility);
    expect(report.steps[7]?.validator).toBe("VKZ lokal");
    expect(report.status).toBe(status);
    expect(report.complete).toBe(false);
  });

  it("leaves pdfa to the official check for a PDF and requires it", () => {
    const zugferd = invoice({ format: "ZUGFeRD / Factur-X", profile: "EN 16931" });
    const report = initialReport(zugferd, undefined, true);
    const pdfa = report.steps[6];
    expect(pdfa).toEqual({
      id: "pdfa",
      label: "PDF/A-Konformität",
      status: "unavailable",
      detail: "In dieser Umgebung nicht ausgeführt.",
    });
    for (const step of report.steps) if (step !== pdfa) step.status = "passed";
    expect(finalizeReport(report, zugferd, true).complete).toBe(false);
    if (pdfa) pdfa.status = "passed";
    expect(finalizeReport(report, zugferd, true)).toMatchObject({
      complete: true,
      status: "passed",
    });
  });

  it("stays unavailable for a PDF without invoice", () => {
    const report = initialReport(undefined, undefined, true);
    report.messages.push(pdfWithoutXmlFinding());
    expect(report.status).toBe("unavailable");
    expect(finalizeReport(report, undefined, true).status).toBe("unavailable");
  });
});

describe("required steps", () => {
  const base: StepId[] = ["readability", "xml", "schema", "plausibility"];
  it.each([
    ["no invoice", undefined, false, [...base, "en16931"]],
    ["no invoice from a PDF", undefined, true, [...base, "en16931", "pdfa"]],
    ["XRechnung", invoice(), false, [...base, "en16931", "xrechnung"]],
    ["UBL", invoice({ format: "UBL", profile: undefined }), false, [...base, "en16931"]],
    ["CII", invoice({ format: "CII", profile: undefined }), false, [...base, "en16931"]],
    ["EN 16931", invoice({ format: "EN 16931", profile: "EN 16931" }), false, [...base, "en16931"]],
    [
      "ZUGFeRD BASIC",
      invoice({ format: "ZUGFeRD / Factur-X", profile: "BASIC" }),
      false,
      [...base, "profile"],
    ],
    [
      "ZUGFeRD BASIC from a PDF",
      invoice({ format: "ZUGFeRD / Factur-X", profile: "BASIC" }),
      true,
      [...base, "profile", "pdfa"],
    ],
    [
      "ZUGFeRD MINIMUM",
      invoice({ format: "ZUGFeRD / Factur-X", profile: "MINIMUM" }),
      false,
      [...base, "profile"],
    ],
    [
      "ZUGFeRD BASIC WL",
      invoice({ format: "ZUGFeRD / Factur-X", profile: "BASIC WL" }),
      false,
      [...base, "profile"],
    ],
    [
      "ZUGFeRD without profile",
      invoice({ format: "ZUGFeRD / Factur-X", profile: undefined }),
      false,
      [...base, "profile"],
    ],
    [
      "ZUGFeRD EN 16931",
      invoice({ format: "ZUGFeRD / Factur-X", profile: "EN 16931" }),
      false,
      [...base, "en16931", "profile"],
    ],
    [
      "ZUGFeRD EXTENDED",
      invoice({ format: "ZUGFeRD / Factur-X", profile: "EXTENDED" }),
      true,
      [...base, "en16931", "profile", "pdfa"],
    ],
  ] as const)("%s", (_name, subject, isPdf, expected) => {
    const order = (ids: readonly StepId[]) =>
      [...ids].sort((a, b) => STEP_IDS.indexOf(a) - STEP_IDS.indexOf(b));
    expect(order(requiredSteps(subject, isPdf))).toEqual(order(expected));
  });
});

describe("finalizeReport status", () => {
  /** A report whose listed steps have the given status and every other step the default. */
  function graded(
    statuses: Partial<Record<StepId, StepStatus>>,
    severities: Severity[],
    subject?: Invoice,
    isPdf = false,
  ): [boolean, string] {
    const report: Report = {
      checkedAt: "2024-03-01T00:00:00.000Z",
      complete: false,
      status: "unavailable",
      steps: STEP_IDS.map((id) => ({
        id,
        label: STEP_LABELS[id],
        status: statuses[id] ?? "passed",
      })),
      messages: severities.map((severity) => ({
        ...importFinding("x"),
        severity,
        step: "en16931",
      })),
    };
    const result = finalizeReport(report, subject, isPdf);
    expect(result).toBe(report);
    return [report.complete, report.status];
  }
  const ubl = invoice({ format: "UBL", profile: undefined });

  it.each([
    ["every required step passed", {}, [], [true, "passed"]],
    ["a warning finding", {}, ["warning"], [true, "warning"]],
    ["an information finding", {}, ["information"], [true, "passed"]],
    ["an error finding", {}, ["error"], [true, "failed"]],
    ["a required step with warning status only", { schema: "warning" }, [], [true, "passed"]],
    ["a required step failed", { en16931: "failed" }, [], [true, "failed"]],
    [
      "a step outside the required ones failed",
      { xrechnung: "failed", profile: "failed" },
      [],
      [true, "passed"],
    ],
    ["a required step unavailable", { schema: "unavailable" }, [], [false, "unavailable"]],
    ["a required step not run", { xml: "not-run" }, ["warning"], [false, "unavailable"]],
    ["an error while incomplete", { schema: "unavailable" }, ["error"], [false, "failed"]],
    [
      "a failed required step while incomplete",
      { schema: "unavailable", xml: "failed" },
      [],
      [false, "failed"],
    ],
    [
      "an unrequired step not run",
      { pdfa: "not-run", profile: "unavailable" },
      ["information"],
      [true, "passed"],
    ],
  ] as const)("%s", (_name, statuses, severities, expected) => {
    expect(graded(statuses, [...severities], ubl)).toEqual(expected);
  });

  it("requires pdfa for a PDF", () => {
    expect(graded({ pdfa: "unavailable" }, [], ubl, true)).toEqual([false, "unavailable"]);
    expect(graded({ pdfa: "unavailable" }, [], ubl, false)).toEqual([true, "passed"]);
  });

  it("requires the XRechnung rules only of an XRechnung", () => {
    expect(graded({ xrechnung: "unavailable" }, [], invoice())).toEqual([false, "unavailable"]);
    expect(graded({ xrechnung: "failed" }, [], invoice())).toEqual([true, "failed"]);
  });
});
