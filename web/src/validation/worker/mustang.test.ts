import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { type Invoice, type InvoiceProfile, type Report, type StepId } from "../../engine/shared";
import { initialReport } from "../../engine/worker";
import { corpusDir, itCorpus } from "../../engine/testing/corpus";
import { invoice } from "../../engine/testing/invoice-fixture";
import { MUSTANG_RULESET, mustangResult } from "../testing/reports";
import { mergeOfficialReport } from "./merge";

const examples = join(corpusDir, "reports/mustang");
const example = (name: string) => readFileSync(join(examples, name), "utf8");
const EXAMPLE_VERSION = "0.8.4-RESTRICTED";

const SCHEMA_DETAIL = "XML-Gesamtergebnis des Mustang-Validators (Schema und Profilregeln).";
const PROFILE_DETAIL = "Gebündelte Originalregeln des erkannten Profils; siehe Originalbericht.";
const DEVIATION = "Mustang/veraPDF meldet eine PDF/A-3- oder Hybrid-Metadatenabweichung.";
const UNPROVEN = "Kein vollständiger, eindeutig zuordenbarer veraPDF-/PDF/A-3-Nachweis im Bericht.";
const OTHER =
  "Das offizielle Regelwerk meldet eine Abweichung. Regel-ID und XML-Fundstelle helfen bei der Korrektur.";
const AMOUNT =
  "Ein Betrag oder eine Summenbeziehung entspricht nicht der Regel. Die technische Meldung nennt die betroffenen Werte.";

function hybrid(profile: InvoiceProfile): Invoice {
  return invoice({ format: "ZUGFeRD / Factur-X", profile, syntax: "CII" });
}

function merge(
  text: string,
  subject: Invoice,
  isPdf = true,
  version = "2.26.0",
  pdfChecked = true,
) {
  const local = initialReport(subject, undefined, isPdf);
  return mergeOfficialReport(local, mustangResult(text, version, pdfChecked), subject, isPdf);
}

function step(report: Report, id: StepId) {
  const found = report.steps.find((candidate) => candidate.id === id);
  if (found === undefined) throw new Error(`no step ${id}`);
  return found;
}

interface Made {
  pdfText?: string;
  pdfSummary?: string | null;
  pdf?: boolean;
  xmlSummary?: string | null;
  validator?: string | null;
  xmlMessages?: string;
  pdfMessages?: string;
  rootMessages?: string;
}

/** A Mustang report in the shape the command-line validator prints. */
function mustangReport(made: Made = {}): string {
  const pdfSummary =
    made.pdfSummary === null ? "" : `<summary status="${made.pdfSummary ?? "valid"}"/>`;
  const pdf =
    made.pdf === false
      ? ""
      : `<pdf>${made.pdfText ?? ""}<report/>${made.pdfMessages ?? ""}${pdfSummary}</pdf>`;
  const validator =
    made.validator === null ? "" : `<validator version="${made.validator ?? "2.26.0"}"/>`;
  const xmlSummary =
    made.xmlSummary === null ? "" : `<summary status="${made.xmlSummary ?? "valid"}"/>`;
  return (
    `<?xml version="1.0" encoding="UTF-8"?><validation filename="invoice.pdf">${pdf}` +
    `<xml><info>${validator}</info>${made.xmlMessages ?? ""}${xmlSummary}</xml>` +
    `${made.rootMessages ?? ""}<summary status="valid"/></validation>`
  );
}

describe("mergeOfficialReport with a Mustang report", () => {
  itCorpus("merges the example output of a valid MINIMUM hybrid", () => {
    const merged = merge(
      example("mustang-report-valid-Facture_UE_MINIMUM.xml"),
      hybrid("MINIMUM"),
      true,
      EXAMPLE_VERSION,
    );
    // MINIMUM carries a local notice of its profile; the report adds no finding.
    expect(merged.messages.map((finding) => finding.id)).toEqual(["VKZ-PROFILE"]);
    const official = {
      validator: "Mustangproject",
      version: EXAMPLE_VERSION,
      ruleset: MUSTANG_RULESET,
    };
    expect(step(merged, "schema")).toEqual({
      id: "schema",
      label: "XML-Schema (XSD)",
      status: "passed",
      detail: SCHEMA_DETAIL,
      ...official,
    });
    expect(step(merged, "profile")).toMatchObject({
      status: "passed",
      detail: PROFILE_DETAIL,
      ...official,
    });
    // MINIMUM asks for no EN 16931 step; the example's PDF part holds no flavour entry.
    expect(step(merged, "en16931").status).toBe("unavailable");
    expect(step(merged, "pdfa")).toMatchObject({
      status: "unavailable",
      detail: UNPROVEN,
      ...official,
    });
    for (const id of ["xml", "plausibility"] as const) {
      expect(step(merged, id).validator).toBe("VKZ lokal");
    }
    expect(step(merged, "xrechnung")).not.toHaveProperty("validator");
    expect(merged).toMatchObject({ complete: false, status: "unavailable" });
  });

  itCorpus("merges the example output of an invalid EXTENDED hybrid", () => {
    const text = example("mustang-report-invalid-Facture_UE_EXTENDED.xml");
    const merged = merge(text, hybrid("EXTENDED"), true, EXAMPLE_VERSION);
    expect(merged.messages).toEqual([
      {
        id: "MUSTANG-4",
        severity: "error",
        type: "Mustangproject",
        description:
          'In an Invoice with a VAT breakdown (BG-23) where the VAT category code (BT-118) is "Intra-community supply" the Actual delivery date (BT-72) or the Invoicing period (BG-14) shall not be blank.',
        explanation: OTHER,
        solution: "Technische Meldung und Regel-ID an den Rechnungssteller weitergeben.",
        location: expect.stringMatching(
          /^\/\*\[local-name\(\)='CrossIndustryInvoice'.*'CategoryCode'/,
        ),
        field: expect.stringMatching(/^\(\/rsm:CrossIndustryInvoice\/.*EndDateTime\)$/),
        step: "profile",
      },
    ]);
    expect([
      step(merged, "schema").status,
      step(merged, "profile").status,
      step(merged, "en16931").status,
    ]).toEqual(["failed", "failed", "failed"]);
    expect(merged.status).toBe("failed");
    expect(merged.officialReport).toBe(text);
  });

  itCorpus.each([
    ["the runtime's version", "2.26.0"],
    ["a longer version", "0.8.4"],
  ])("refuses the example output against %s", (_name, version) => {
    expect(() =>
      merge(
        example("mustang-report-valid-Facture_UE_MINIMUM.xml"),
        hybrid("MINIMUM"),
        true,
        version,
      ),
    ).toThrow("Mustang-Version im Bericht stimmt nicht mit der Laufzeit überein.");
  });

  it.each([
    [
      "another root",
      "<validierung><xml><summary status='valid'/></xml></validierung>",
      "Unbekanntes Mustang-Berichtsformat.",
    ],
    [
      "no xml part",
      "<validation><pdf/></validation>",
      "Mustang hat keinen XML-Prüfabschluss geliefert.",
    ],
    [
      "no xml summary",
      mustangReport({ xmlSummary: null }),
      "Mustang hat keinen XML-Prüfabschluss geliefert.",
    ],
    [
      "no validator",
      mustangReport({ validator: null }),
      "Mustang-Version im Bericht stimmt nicht mit der Laufzeit überein.",
    ],
    [
      "another validator version",
      mustangReport({ validator: "2.26.1" }),
      "Mustang-Version im Bericht stimmt nicht mit der Laufzeit überein.",
    ],
  ])("refuses a report with %s", (_name, text, reason) => {
    expect(() => merge(text, hybrid("EN 16931"))).toThrow(reason);
  });

  it("reads errors, then warnings, then notices, each in document order, with ids from the text", () => {
    const merged = merge(
      mustangReport({
        xmlMessages:
          `<messages><notice type="7">[NOTE] first notice</notice>` +
          `<warning type="3">no brackets at all</warning>` +
          `<error type="5" location="/a[1]" criterion="BT-1">[ID BR-CO-10] the sum [BR-X] is off</error>` +
          `<error>[] then [BR-01] only</error><error type="">plain</error></messages>`,
        pdfMessages: `<messages><error type="1">PDF/A part 6.2</error></messages>`,
      }),
      hybrid("EN 16931"),
    );
    expect(
      merged.messages.map(({ id, severity, step, location, field }) => ({
        id,
        severity,
        step,
        location,
        field,
      })),
    ).toEqual([
      { id: "MUSTANG-1", severity: "error", step: "pdfa", location: undefined, field: undefined },
      { id: "BR-CO-10", severity: "error", step: "profile", location: "/a[1]", field: "BT-1" },
      { id: "BR-01", severity: "error", step: "profile", location: undefined, field: undefined },
      {
        id: "MUSTANG-UNKNOWN",
        severity: "error",
        step: "profile",
        location: undefined,
        field: undefined,
      },
      {
        id: "MUSTANG-3",
        severity: "warning",
        step: "profile",
        location: undefined,
        field: undefined,
      },
      {
        id: "NOTE",
        severity: "information",
        step: "profile",
        location: undefined,
        field: undefined,
      },
    ]);
    expect(merged.messages[1]).toMatchObject({ type: "Mustangproject", explanation: AMOUNT });
    expect(merged.messages[1]?.description).toBe("[ID BR-CO-10] the sum [BR-X] is off");
  });

  it.each([
    ["a valid summary and no message", "valid", "", "passed"],
    [
      "a valid summary and a warning",
      "valid",
      "<messages><warning>w</warning></messages>",
      "warning",
    ],
    ["a valid summary and an error", "valid", "<messages><error>e</error></messages>", "failed"],
    ["an invalid summary", "invalid", "", "failed"],
    ["an unknown summary", "", "<messages><warning>w</warning></messages>", "failed"],
  ])("sets schema, profile and en16931 alike for %s", (_name, summary, messages, expected) => {
    const merged = merge(
      mustangReport({ xmlSummary: summary, xmlMessages: messages }),
      hybrid("EN 16931"),
    );
    expect(["schema", "profile", "en16931"].map((id) => step(merged, id as StepId).status)).toEqual(
      [expected, expected, expected],
    );
  });

  it.each([
    ["EN 16931", "passed"],
    ["EXTENDED", "passed"],
    ["BASIC", "unavailable"],
    ["BASIC WL", "unavailable"],
  ] as const)("sets en16931 for profile %s: %s", (profile, expected) => {
    expect(step(merge(mustangReport(), hybrid(profile)), "en16931").status).toBe(expected);
  });

  const flavourDetail = (flavour: string) =>
    `PDF/A-${flavour}, tatsächlich durch den gebündelten veraPDF-Validator geprüft; Hybrid-Metadatenprüfung durch Mustang.`;
  it.each([
    [
      "flavour 3a, compliant",
      { pdfText: "flavour=3a isCompliant=true" },
      "passed",
      flavourDetail("3a"),
    ],
    [
      "flavour 3b, compliant",
      { pdfText: " flavour=3b\nisCompliant=true " },
      "passed",
      flavourDetail("3b"),
    ],
    [
      "flavour 3u, compliant",
      { pdfText: "isCompliant=true flavour=3u" },
      "passed",
      flavourDetail("3u"),
    ],
    [
      "the first flavour that fits",
      { pdfText: "flavour=2b flavour=3bx flavour=3u isCompliant=true" },
      "passed",
      flavourDetail("3u"),
    ],
    ["not compliant", { pdfText: "flavour=3b isCompliant=false" }, "failed", DEVIATION],
    [
      "not compliant, whatever the summary",
      { pdfText: "isCompliant=false", pdfSummary: "valid" },
      "failed",
      DEVIATION,
    ],
    [
      "an invalid summary",
      { pdfText: "flavour=3b isCompliant=true", pdfSummary: "invalid" },
      "failed",
      DEVIATION,
    ],
    [
      "a PDF/A error",
      {
        pdfText: "flavour=3b isCompliant=true",
        pdfMessages: "<messages><error>6.2.2</error></messages>",
      },
      "failed",
      flavourDetail("3b"),
    ],
    ["no flavour", { pdfText: "isCompliant=true" }, "unavailable", UNPROVEN],
    ["no compliance", { pdfText: "flavour=3b" }, "unavailable", UNPROVEN],
    [
      "compliance inside a longer word",
      { pdfText: "flavour=3b notisCompliant=true" },
      "unavailable",
      UNPROVEN,
    ],
    [
      "compliance with more after it",
      { pdfText: "flavour=3b isCompliant=trueish" },
      "unavailable",
      UNPROVEN,
    ],
    [
      "no PDF summary",
      { pdfText: "flavour=3b isCompliant=true", pdfSummary: null },
      "unavailable",
      UNPROVEN,
    ],
    [
      "an unknown PDF summary",
      { pdfText: "flavour=3b isCompliant=true", pdfSummary: "unknown" },
      "unavailable",
      UNPROVEN,
    ],
    ["no PDF part", { pdf: false }, "unavailable", UNPROVEN],
    // Only the PDF element's own text counts, not the text of its children.
    [
      "entries only in a child",
      { pdfMessages: "<info>flavour=3b isCompliant=true</info>" },
      "unavailable",
      UNPROVEN,
    ],
  ])("sets pdfa from a PDF part with %s", (_name, made, status, detail) => {
    const merged = merge(mustangReport(made), hybrid("EN 16931"));
    expect(step(merged, "pdfa")).toEqual({
      id: "pdfa",
      label: "PDF/A-Konformität",
      status,
      detail,
      validator: "Mustangproject",
      version: "2.26.0",
      ruleset: MUSTANG_RULESET,
    });
  });

  it.each([
    ["an XML file", false, true, "not-run"],
    ["a PDF the host did not check", true, false, "unavailable"],
  ])("leaves pdfa local for %s", (_name, isPdf, pdfChecked, status) => {
    const merged = merge(
      mustangReport({ pdfText: "flavour=3b isCompliant=true" }),
      hybrid("EN 16931"),
      isPdf,
      "2.26.0",
      pdfChecked,
    );
    expect(step(merged, "pdfa").status).toBe(status);
    expect(step(merged, "pdfa")).not.toHaveProperty("ruleset");
  });

  it("completes a compliant hybrid's report as passed", () => {
    const merged = merge(
      mustangReport({ pdfText: "flavour=3b isCompliant=true" }),
      hybrid("EN 16931"),
    );
    expect(step(merged, "pdfa").detail?.startsWith("PDF/A-3b,")).toBe(true);
    expect(merged).toMatchObject({ complete: true, status: "passed" });
  });
});
