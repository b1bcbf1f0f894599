import { existsSync, readFileSync } from "node:fs";
import { expect, it } from "vitest";
import { corpusDir as corpus, corpusInvoiceXml, describeCorpus } from "../testing/corpus";
import { decodeXmlBytes, parseXmlSafely } from "./xml";

const VARL = "http://www.xoev.de/de/validator/varl/1";
const NOT_WELL_FORMED =
  "XML ist nicht wohlgeformt. Bitte die Originaldatei beim Aussteller prüfen lassen.";
// A bitmap that the validator's own tests feed in under an .xml name.
const BINARY = "reports/kosit-2018/instances/bin001.xml";

const read = (path: string, maximum?: number) =>
  parseXmlSafely(decodeXmlBytes(readFileSync(corpus + path)), maximum);

/** Whether the validator's report on an input instance found it not well-formed. */
function reportedMalformed(path: string): boolean {
  const report = path.replace(/\/instances\/(.*)\.xml$/, "/$1-report.xml");
  if (report === path || !existsSync(corpus + report)) return false;
  const steps = read(report, 32 * 1048576).getElementsByTagNameNS(VARL, "validationStepResult");
  return Array.from({ length: steps.length }, (_, i) => steps.item(i)).some(
    (step) => step?.getAttribute("id") === "val-xml" && step.getAttribute("valid") === "false",
  );
}

const invoiceFiles = corpusInvoiceXml();
const malformed = invoiceFiles.filter(reportedMalformed);
const invoices = invoiceFiles.filter((path) => !malformed.includes(path));

describeCorpus("the invoice corpus", () => {
  it("lists the invoices, and the binary file among the malformed ones", () => {
    expect(invoices.length).toBeGreaterThan(200);
    expect(malformed).toContain(BINARY);
  });

  it.each(invoices)("reads %s", (path) => {
    expect(read(path).documentElement?.localName).toMatch(
      /^(Invoice|CreditNote|CrossIndustryInvoice)$/,
    );
  });

  it("refuses the binary file with the German message for undecodable bytes", () => {
    const bytes = readFileSync(corpus + BINARY);
    expect(() => new TextDecoder("utf-8", { fatal: true }).decode(bytes)).toThrow();
    expect(() => decodeXmlBytes(bytes)).toThrow(
      "Die Datei enthält Zeichen, die in ihrer Kodierung ungültig sind.",
    );
  });

  it.each(malformed.filter((path) => path !== BINARY))(
    "refuses %s, which its validator found not well-formed",
    (path) => {
      expect(() => read(path)).toThrow(NOT_WELL_FORMED);
    },
  );
});
