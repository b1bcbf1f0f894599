import { describe, expect, it } from "vitest";
import { initialReport } from "../../engine/worker";
import { type Report, type StepId } from "../../engine/shared";
import { invoice } from "../../engine/testing/invoice-fixture";
import { OFFICIAL_REPORT_NODES, REPORT_UNUSABLE } from "../protocol";
import { kositResult, mustangResult, varlReport, type VarlReport } from "../testing/reports";
import { answerValidationRequest } from "./answer";
import { mergeOfficialReport } from "./merge";

const XSD = "resources/ubl/2.1/xsd/maindoc/UBL-Invoice-2.1.xsd";
const EN_RULES = "resources/ubl/2.1/xsl/EN16931-UBL-validation.xsl";
const XR_RULES = "resources/xrechnung/3.0.2/xsl/XRechnung-UBL-validation.xsl";
const RULESET = "XRechnung 3.0.2 / 2026-08-31 / EN16931 1.3.16";
const NOT_SUCCESSFUL = "KoSIT meldet eine nicht erfolgreiche Prüfung. Siehe Originalbericht.";
const OFFICIAL: readonly StepId[] = ["schema", "xml", "en16931", "xrechnung"];

const xrechnung = invoice();

function merge(spec: VarlReport, local: Report = initialReport(xrechnung)): Report {
  return mergeOfficialReport(local, kositResult(varlReport(spec), "XRechnung"), xrechnung, false);
}

function step(report: Report, id: StepId) {
  const found = report.steps.find((candidate) => candidate.id === id);
  if (found === undefined) throw new Error(`no step ${id}`);
  return found;
}

const statuses = (report: Report) =>
  Object.fromEntries(OFFICIAL.map((id) => [id, step(report, id).status]));

const threeSteps = (messages: VarlReport["steps"] = []): VarlReport["steps"] => [
  { id: "val-xsd", valid: "true", locations: [XSD] },
  { id: "val-sch.1", valid: "true", locations: [EN_RULES] },
  { id: "val-sch.2", valid: "true", locations: [XR_RULES] },
  ...messages,
];

describe("mergeOfficialReport with a KoSIT report", () => {
  it("fills schema, en16931 and xrechnung; a clean result completes the report as passed", () => {
    const local = initialReport(xrechnung);
    const before = structuredClone(local);
    const text = varlReport({ steps: threeSteps(), assessment: "accept" });
    const merged = mergeOfficialReport(local, kositResult(text, "XRechnung"), xrechnung, false);

    expect(local).toEqual(before);
    expect(merged.officialReport).toBe(text);
    expect(merged.steps.map((s) => [s.id, s.status])).toEqual([
      ["readability", "passed"],
      ["xml", "passed"],
      ["schema", "passed"],
      ["en16931", "passed"],
      ["xrechnung", "passed"],
      ["profile", "unavailable"],
      ["pdfa", "not-run"],
      ["plausibility", "passed"],
    ]);
    expect(step(merged, "schema")).toEqual({
      id: "schema",
      label: "XML-Schema (XSD)",
      status: "passed",
      detail: XSD,
      validator: "KoSIT",
      version: "1.6.3",
      ruleset: RULESET,
    });
    expect(step(merged, "xrechnung").detail).toBe(XR_RULES);
    // The local xml step stays when the report has no val-xml result.
    expect(step(merged, "xml").validator).toBe("VKZ lokal");
    expect(merged).toMatchObject({ complete: true, status: "passed", messages: [] });
  });

  it("reads each message into a finding with its explanation", () => {
    const merged = merge({
      valid: "false",
      steps: [
        {
          id: "val-xsd",
          valid: "false",
          locations: [XSD],
          messages: [
            { code: "cvc-complex-type.2.4.a", level: "error", text: " Invalid content. " },
          ],
        },
        {
          id: "val-sch.1",
          valid: "false",
          locations: [EN_RULES, "resources/extra.xsl"],
          messages: [
            {
              code: "BR-CO-15",
              level: "error",
              xpathLocation: "/Q{urn:x}Invoice[1]",
              text: "[BR-CO-15]-Invoice total amount with VAT (BT-112) = BT-109 + BT-110.",
            },
            { level: "warning", text: "Each line shall have an identifier." },
            { code: "BR-X", level: "information", xpathLocation: "" },
          ],
        },
      ],
    });
    expect(merged.messages).toEqual([
      {
        id: "cvc-complex-type.2.4.a",
        severity: "error",
        type: "XML-Schema",
        description: "Invalid content.",
        explanation:
          "Das offizielle Regelwerk meldet eine Abweichung. Regel-ID und XML-Fundstelle helfen bei der Korrektur.",
        solution: "Technische Meldung und Regel-ID an den Rechnungssteller weitergeben.",
        step: "schema",
      },
      {
        id: "BR-CO-15",
        severity: "error",
        type: "Schematron",
        description: "[BR-CO-15]-Invoice total amount with VAT (BT-112) = BT-109 + BT-110.",
        explanation:
          "Ein Betrag oder eine Summenbeziehung entspricht nicht der Regel. Die technische Meldung nennt die betroffenen Werte.",
        solution:
          "Positionen, Steueraufschlüsselung und Rechnungssummen beim Aussteller abgleichen lassen.",
        location: "/Q{urn:x}Invoice[1]",
        field: "BT-112",
        step: "en16931",
      },
      {
        id: "KOSIT",
        severity: "warning",
        type: "Schematron",
        description: "Each line shall have an identifier.",
        explanation: "Eine vorgeschriebene Angabe fehlt oder ist nicht zulässig.",
        solution:
          "Die in der technischen Meldung genannte Pflichtangabe ergänzen oder korrigieren lassen.",
        step: "en16931",
      },
      {
        id: "BR-X",
        severity: "information",
        type: "Schematron",
        description: "BR-X",
        explanation:
          "Das offizielle Regelwerk meldet eine Abweichung. Regel-ID und XML-Fundstelle helfen bei der Korrektur.",
        solution: "Technische Meldung und Regel-ID an den Rechnungssteller weitergeben.",
        step: "en16931",
      },
    ]);
    expect(Object.keys(merged.messages[1] ?? {})).toEqual([
      "id",
      "severity",
      "type",
      "description",
      "explanation",
      "solution",
      "location",
      "field",
      "step",
    ]);
    expect(step(merged, "en16931").detail).toBe(`${EN_RULES} resources/extra.xsl`);
    expect(merged.status).toBe("failed");
  });

  it.each([
    ["an error", [{ code: "A", level: "error" }], "true", "failed"],
    ["a message without level", [{ code: "A" }], "true", "failed"],
    ["a warning", [{ code: "A", level: "warning" }], "true", "warning"],
    ["only information", [{ code: "A", level: "information" }], "true", "passed"],
    ["no message, valid", [], "true", "passed"],
    ["no message, invalid", [], "false", "failed"],
    ["no message, no valid attribute", [], undefined, "failed"],
  ])("gives a step with %s the status %s", (_name, messages, valid, expected) => {
    const merged = merge({
      steps: [{ id: "val-sch.1", valid, locations: [EN_RULES], messages }],
      assessment: "reject",
    });
    expect(step(merged, "en16931").status).toBe(expected);
  });

  it("maps step ids: val-xml, XRechnung in any case, and skips other ids with their findings", () => {
    const merged = merge({
      steps: [
        { id: "val-xml", valid: "true" },
        { id: "val-sch.9", valid: "true", locations: ["resources/XRECHNUNG/rules.xsl"] },
        { id: "val-other", valid: "false", messages: [{ code: "SKIPPED", level: "error" }] },
        { valid: "false", messages: [{ code: "NO-ID", level: "error" }] },
      ],
    });
    expect(step(merged, "xml")).toMatchObject({ status: "passed", validator: "KoSIT" });
    expect(step(merged, "xml")).not.toHaveProperty("detail");
    expect(step(merged, "xrechnung").status).toBe("passed");
    expect(step(merged, "en16931").status).toBe("unavailable");
    expect(merged.messages).toEqual([]);
  });

  it("lets the last of several results for one step decide and keeps all their findings", () => {
    const merged = merge({
      steps: [
        {
          id: "val-sch.1",
          valid: "false",
          locations: [EN_RULES],
          messages: [{ code: "A", level: "error" }],
        },
        { id: "val-sch.2", valid: "true", locations: ["resources/second.xsl"] },
      ],
      assessment: "reject",
    });
    expect(step(merged, "en16931")).toMatchObject({
      status: "passed",
      detail: "resources/second.xsl",
    });
    expect(merged.messages.map((finding) => finding.id)).toEqual(["A"]);
    expect(merged.status).toBe("failed");
  });

  it("takes the report's timestamp as written, and the merge time without one", () => {
    const stamped = merge({ timestamp: "2026-12-26T15:51:53.515Z", steps: threeSteps() });
    expect(stamped.checkedAt).toBe("2026-12-26T15:51:53.515Z");
    const local = { ...initialReport(xrechnung), checkedAt: "2020-01-01T00:00:00.000Z" };
    const unstamped = merge({ timestamp: "", steps: threeSteps() }, local);
    expect(unstamped.checkedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(unstamped.checkedAt).not.toBe(local.checkedAt);
  });

  describe("the verdict that the scenario sets", () => {
    const lowered: VarlReport = {
      valid: "false",
      customLevels: [
        ["information", "BR-CL-10"],
        ["warning", "BR-CL-23"],
      ],
      steps: threeSteps([
        {
          id: "val-sch.1",
          valid: "false",
          locations: [EN_RULES],
          messages: [{ code: "BR-CL-10", level: "error", text: "Scheme MUST be coded." }],
        },
      ]),
    };
    const warningsOnly: VarlReport = {
      valid: "false",
      steps: threeSteps([
        {
          id: "val-sch.1",
          valid: "false",
          locations: [EN_RULES],
          messages: [{ code: "UBL-CR-646", level: "warning", text: "should not be used" }],
        },
      ]),
    };

    it.each([
      ["lowered errors", "accept", "passed", "passed", lowered],
      ["lowered errors", "reject", "failed", "passed", lowered],
      ["lowered errors", "no", "failed", "passed", lowered],
      ["warnings", "accept", "passed", "warning", warningsOnly],
      ["warnings", "reject", "failed", "warning", warningsOnly],
    ] as const)(
      "a report with %s and %s assessment: schema %s, en16931 %s",
      (_name, assessment, schema, en16931, spec) => {
        const merged = merge({ ...spec, ...(assessment !== "no" ? { assessment } : {}) });
        expect(step(merged, "schema").status).toBe(schema);
        expect(step(merged, "en16931").status).toBe(en16931);
        if (schema === "failed") expect(step(merged, "schema").detail).toBe(NOT_SUCCESSFUL);
        else expect(OFFICIAL.filter((id) => step(merged, id).status === "failed")).toEqual([]);
      },
    );

    it("gives a lowered message the scenario's level and leaves other codes at their own", () => {
      const merged = merge({
        ...lowered,
        assessment: "accept",
        steps: [
          {
            id: "val-sch.1",
            valid: "false",
            locations: [EN_RULES],
            messages: [
              { code: "BR-CL-10", level: "error" },
              { code: "BR-CL-23", level: "error" },
              { code: "BR-CL-99", level: "error" },
            ],
          },
        ],
      });
      expect(merged.messages.map((finding) => [finding.id, finding.severity])).toEqual([
        ["BR-CL-10", "information"],
        ["BR-CL-23", "warning"],
        ["BR-CL-99", "error"],
      ]);
      expect(step(merged, "en16931").status).toBe("failed");
    });

    it("fails the schema step on an unaccepted invalid root with every step valid", () => {
      const merged = merge({ valid: "false", steps: threeSteps() });
      expect(statuses(merged)).toEqual({
        schema: "failed",
        xml: "passed",
        en16931: "passed",
        xrechnung: "passed",
      });
      expect(step(merged, "schema")).toMatchObject({ validator: "KoSIT", detail: NOT_SUCCESSFUL });
    });

    it("leaves the schema step alone when another step, a local one too, failed already", () => {
      const local = initialReport(invoice({ totals: { ...xrechnung.totals, due: "1.00" } }));
      expect(step(local, "plausibility").status).toBe("failed");
      const merged = merge({ valid: "false", steps: threeSteps() }, local);
      expect(step(merged, "schema")).toMatchObject({ status: "passed", detail: XSD });
    });
  });

  describe("the report's size", () => {
    const TOO_MANY = "XML ist zu tief verschachtelt oder enthält zu viele Elemente.";
    const many = (count: number) => "<p>x</p>".repeat(count);
    const rendered = (markup: string, verdict: "accept" | "reject" = "accept") =>
      varlReport({ steps: threeSteps(), assessment: verdict }).replace(
        "<rep:explanation/>",
        `<rep:explanation><html xmlns="http://www.w3.org/1999/xhtml"><body>${markup}</body></html></rep:explanation>`,
      );

    it("reads a report of exactly the node limit", () => {
      const full = `<rep:report xmlns:rep="http://www.xoev.de/de/validator/varl/1">${"<a/>".repeat(OFFICIAL_REPORT_NODES - 2)}</rep:report>`;
      expect(() =>
        mergeOfficialReport(
          initialReport(xrechnung),
          kositResult(full, "XRechnung"),
          xrechnung,
          false,
        ),
      ).toThrow("KoSIT konnte kein passendes Prüfszenario zuordnen.");
    });

    it.each(["accept", "reject"] as const)(
      "leaves the HTML rendering of an %s out of the count and the tree",
      (verdict) => {
        const text = rendered(many(OFFICIAL_REPORT_NODES), verdict);
        const merged = mergeOfficialReport(
          initialReport(xrechnung),
          kositResult(text, "XRechnung"),
          xrechnung,
          false,
        );
        expect(statuses(merged)).toEqual({
          schema: "passed",
          xml: "passed",
          en16931: "passed",
          xrechnung: "passed",
        });
        expect(merged.officialReport).toBe(text);
      },
    );

    it("counts the same markup anywhere else, and in a Mustang report", () => {
      const elsewhere = varlReport({ steps: threeSteps(), assessment: "accept" }).replace(
        "</rep:report>",
        `<rep:note>${many(OFFICIAL_REPORT_NODES / 2)}</rep:note></rep:report>`,
      );
      expect(() =>
        mergeOfficialReport(
          initialReport(xrechnung),
          kositResult(elsewhere, "XRechnung"),
          xrechnung,
          false,
        ),
      ).toThrow(TOO_MANY);
      const mustang = rendered(many(OFFICIAL_REPORT_NODES / 2));
      expect(() =>
        mergeOfficialReport(initialReport(xrechnung), mustangResult(mustang), xrechnung, false),
      ).toThrow(TOO_MANY);
    });
  });

  const huge = `<rep:report xmlns:rep="http://www.xoev.de/de/validator/varl/1">${" ".repeat(33554432)}</rep:report>`;
  // The root's two tags and one more than the limit allows.
  const crowded = `<rep:report xmlns:rep="http://www.xoev.de/de/validator/varl/1">${"<a/>".repeat(OFFICIAL_REPORT_NODES - 1)}</rep:report>`;
  it.each([
    [
      "another root",
      varlReport().replace(/rep:report/g, "rep:bericht"),
      "Unbekanntes KoSIT-Berichtsformat.",
    ],
    [
      "the root in another namespace",
      varlReport().replace("http://www.xoev.de/de/validator/varl/1", "urn:other"),
      "Unbekanntes KoSIT-Berichtsformat.",
    ],
    [
      "no matched scenario",
      varlReport({ scenario: false }),
      "KoSIT konnte kein passendes Prüfszenario zuordnen.",
    ],
    [
      "no engine",
      varlReport({ engine: null }),
      "KoSIT-Version im Bericht stimmt nicht mit der Laufzeit überein.",
    ],
    [
      "another engine version",
      varlReport({ engine: "KoSIT Validator 1.5.0" }),
      "KoSIT-Version im Bericht stimmt nicht mit der Laufzeit überein.",
    ],
    [
      "a DTD",
      `<!DOCTYPE r [<!ENTITY x "y">]>${varlReport()}`,
      "DTD, Entity-Deklarationen und Nullzeichen sind aus Sicherheitsgründen nicht erlaubt.",
    ],
    ["more than 32 MiB", huge, "XML-Ressourcenlimit überschritten."],
    [
      "more than 210,000 nodes",
      crowded,
      "XML ist zu tief verschachtelt oder enthält zu viele Elemente.",
    ],
    ["broken XML", "<rep:report", "XML ist nicht wohlgeformt."],
  ])("refuses a report with %s, and the worker merges nothing of it", (_name, text, reason) => {
    const local = initialReport(xrechnung);
    expect(() =>
      mergeOfficialReport(local, kositResult(text, "XRechnung"), xrechnung, false),
    ).toThrow(reason);
    const reply = answerValidationRequest({
      invoice: xrechnung,
      isPdf: false,
      result: kositResult(text, "XRechnung"),
    });
    expect(reply).toEqual({ error: REPORT_UNUSABLE });
  });
});
