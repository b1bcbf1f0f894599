import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, expect, it } from "vitest";
import { importBytes, nodeExtractPdf } from "../../../scripts/corpus";
import { mergeIndex, type MergeLine } from "../../../scripts/merge";
import { flattenLines, type Invoice, Limits, type Report } from "../../engine/shared";
import { initialReport } from "../../engine/worker";
import { corpusDir, describeCorpus } from "../../engine/testing/corpus";
import { invoice } from "../../engine/testing/invoice-fixture";
import { OFFICIAL_REPORT_BYTES, REPORT_UNUSABLE } from "../protocol";
import { kositResult } from "../testing/reports";
import { answerValidationRequest } from "./answer";
import { mergeOfficialReport } from "./merge";

const reportsDir = join(corpusDir, "reports/kosit-1.6.3");
const indexPath = join(reportsDir, "index.tsv");
const OFFICIAL = ["schema", "xml", "en16931", "xrechnung"];
const NO_SCENARIO = "KoSIT konnte kein passendes Prüfszenario zuordnen.";

interface IndexEntry {
  report: string;
  input: string;
  assessment: string;
  scenario: string;
  codes: [code: string, level: string][];
}

const codes = (cell: string | undefined, level: string): [string, string][] =>
  cell === undefined || cell === "-" ? [] : cell.split(",").map((code) => [code, level]);

const readEntries = (): IndexEntry[] =>
  readFileSync(indexPath, "utf8")
    .trim()
    .split("\n")
    .slice(1)
    .map((line) => {
      const [report = "", input = "", , assessment = "", , scenario = "", ...levels] =
        line.split("\t");
      return {
        report,
        input,
        assessment,
        scenario,
        codes: [
          ...codes(levels[0], "error"),
          ...codes(levels[1], "warning"),
          ...codes(levels[2], "information"),
        ],
      };
    });

/**
 * What the raw report text says, read with patterns instead of a parser: the
 * messages' codes in document order with the step each belongs to, and the levels
 * the scenario copied into the report gives to codes.
 */
function rawReading(text: string) {
  const custom = new Map<string, string>();
  for (const [, level = "", code = ""] of text.matchAll(
    /<s:customLevel level="(\w+)">([^<]+)<\/s:customLevel>/g,
  )) {
    if (!custom.has(code)) custom.set(code, level);
  }
  const messages: { code: string; step: string }[] = [];
  for (const [, head = "", body = ""] of text.matchAll(
    /<rep:validationStepResult([^>]*?)(?:\/>|>([\s\S]*?)<\/rep:validationStepResult>)/g,
  )) {
    const id = /\bid="([^"]*)"/.exec(head)?.[1] ?? "";
    const locations = [...body.matchAll(/<s:location>([^<]*)<\/s:location>/g)].map((m) => m[1]);
    const step =
      id === "val-xsd"
        ? "schema"
        : id === "val-xml"
          ? "xml"
          : id.startsWith("val-sch")
            ? locations.some((location) => /xrechnung/i.test(location ?? ""))
              ? "xrechnung"
              : "en16931"
            : undefined;
    if (step === undefined) continue;
    for (const [, attributes = ""] of body.matchAll(/<rep:message\b([^>]*)>/g)) {
      messages.push({ code: /\bcode="([^"]*)"/.exec(attributes)?.[1] ?? "KOSIT", step });
    }
  }
  return { custom, messages };
}

describeCorpus("every KoSIT 1.6.3 report of the corpus, merged into its invoice's report", () => {
  const entries = readEntries();
  const merged: MergeLine[] = [];
  // Lines by report file; the index names one report twice, with the same input.
  const lines = new Map<string, MergeLine>();
  beforeAll(async () => {
    for await (const line of mergeIndex(indexPath, corpusDir)) {
      merged.push(line);
      lines.set(line.report, line);
    }
  }, 120000);

  it("has one merged line per index row, and the counts the corpus was made with", () => {
    expect(entries).toHaveLength(215);
    expect(merged.map((line) => line.report)).toEqual(entries.map((entry) => entry.report));
    expect(lines.size).toBe(214);
    expect(entries.filter((entry) => entry.scenario === "-")).toHaveLength(26);
    expect(entries.filter((entry) => entry.assessment === "accept")).toHaveLength(181);
  });

  const matched = entries.filter((entry) => entry.scenario !== "-");
  it.each(matched)("$report", (entry) => {
    const line = lines.get(entry.report);
    if (line === undefined || "error" in line)
      throw new Error(`not merged: ${JSON.stringify(line)}`);
    const failedOfficial = OFFICIAL.filter((id) => line.steps[id] === "failed");
    if (entry.assessment === "accept") expect(failedOfficial).toEqual([]);
    else expect(failedOfficial.length).toBeGreaterThan(0);

    const { custom, messages } = rawReading(readFileSync(join(reportsDir, entry.report), "utf8"));
    const official = line.findings.filter((finding) => !finding.id.startsWith("VKZ-"));
    expect(official.map(({ id, step }) => ({ code: id, step }))).toEqual(messages);
    for (const [code, level] of entry.codes) {
      const expected = custom.get(code) ?? level;
      const steps = messages.filter((message) => message.code === code).map((m) => m.step);
      expect(steps.length).toBeGreaterThan(0);
      const found = official.filter((finding) => finding.id === code);
      expect(found.map((finding) => [finding.step, finding.severity])).toEqual(
        steps.map((step) => [step, expected]),
      );
    }
    // Local findings first, then the official ones in report order.
    const firstOfficial = line.findings.findIndex((finding) => !finding.id.startsWith("VKZ-"));
    if (firstOfficial !== -1) {
      expect(line.findings.slice(firstOfficial).every((f) => !f.id.startsWith("VKZ-"))).toBe(true);
    }
  });

  const unmatched = entries.filter((entry) => entry.scenario === "-");
  it.each(unmatched)("refuses $report, which matched no scenario", (entry) => {
    const text = readFileSync(join(reportsDir, entry.report), "utf8");
    const line = lines.get(entry.report);
    // One input is no well-formed XML and never becomes an invoice; its report is still refused.
    if (line !== undefined && "error" in line && line.error !== NO_SCENARIO) {
      expect(line.error).toBe(
        "XML ist nicht wohlgeformt. Bitte die Originaldatei beim Aussteller prüfen lassen.",
      );
    } else {
      expect(line).toMatchObject({ error: NO_SCENARIO });
    }
    expect(() =>
      mergeOfficialReport(initialReport(), kositResult(text, "XRechnung"), undefined, false),
    ).toThrow(NO_SCENARIO);
    const reply = answerValidationRequest({
      invoice: invoice(),
      isPdf: false,
      result: kositResult(text, "XRechnung"),
    });
    expect(reply).toEqual({ error: REPORT_UNUSABLE });
  });

  it("reads an accepted extension invoice whose errors the scenario lowers as passed", () => {
    const line = lines.get(
      "xrechnung/xrechnung-testsuite__business-cases__extension__04.05a-INVOICE_uncefact-report.xml",
    );
    expect(line).toMatchObject({
      steps: { schema: "passed", xml: "passed", en16931: "passed", xrechnung: "passed" },
    });
    if (line === undefined || "error" in line) return;
    expect(line.findings.map(({ id, severity, step }) => [id, severity, step])).toEqual([
      ["BR-CL-21", "information", "en16931"],
      ["BR-CL-10", "information", "en16931"],
      ["BR-CL-10", "information", "en16931"],
      ["BR-CL-10", "information", "en16931"],
    ]);
    expect(line.findings[0]?.location).toMatch(
      /SpecifiedTradeProduct\[1\]\/Q\{[^}]+\}GlobalID\[1\]$/,
    );
  });

  it("takes a finding's field from the first business term its text names", () => {
    const line = lines.get("xrechnung/reports__kosit-2018__instances__ubl008-report.xml");
    if (line === undefined || "error" in line) throw new Error("not merged");
    const fields = Object.fromEntries(line.findings.map((finding) => [finding.id, finding.field]));
    // "... (BG-25), ... (BG-20) ... (BG-21) where the VAT category code (BT-151, BT-95 ..."
    expect(fields["BR-S-01"]).toBe("BT-151");
    expect(fields["BR-CO-10"]).toBe("BT-106");
    expect(fields["BR-22"]).toBe("BT-129");
    expect(fields["UBL-SR-48"]).toBeUndefined();
    expect(line.status).toBe("failed");
  });
});

describeCorpus("the KoSIT report of an invoice as large as the import allows", () => {
  const reportText = () =>
    readFileSync(
      join(
        reportsDir,
        "xrechnung/xrechnung-testsuite__business-cases__extension__04.03a-INVOICE_ubl-report.xml",
      ),
      "utf8",
    );
  let invoiceOf: Invoice | undefined;
  beforeAll(async () => {
    const path = join(
      corpusDir,
      "xrechnung-testsuite/business-cases/extension/04.03a-INVOICE_ubl.xml",
    );
    invoiceOf = (await importBytes(path, readFileSync(path), nodeExtractPdf)).invoice;
  });
  const imported = (): Invoice => {
    if (invoiceOf === undefined) throw new Error("04.03a was not imported");
    return invoiceOf;
  };
  const merge = (text: string) =>
    mergeOfficialReport(
      initialReport(imported()),
      kositResult(text, "XRechnung"),
      imported(),
      false,
    );

  /** The report with the rows of its HTML rendering (one per invoice element) repeated. */
  function withRowsRepeated(text: string, times: number): string {
    const first = text.indexOf('<tr class="row"');
    const end = text.indexOf("</table>", text.lastIndexOf('<tr class="row"'));
    return text.slice(0, end) + text.slice(first, end).repeat(times - 1) + text.slice(end);
  }

  /** The report with its one message (UBL-CR-646) given `count` times. */
  function withMessages(text: string, count: number): string {
    const message = /<rep:message\b[^>]*>[^<]*<\/rep:message>/.exec(text)?.[0] ?? "";
    expect(message).toContain('code="UBL-CR-646"');
    return text.replace(message, message.repeat(count));
  }

  const verdict = (report: Report) => ({
    status: report.status,
    steps: Object.fromEntries(report.steps.map((step) => [step.id, step.status])),
    official: report.messages
      .filter((finding) => !finding.id.startsWith("VKZ-"))
      .map(({ id, severity, step }) => [id, severity, step]),
  });

  it("merges it, rows repeated to 10,000 invoice lines, with the verdict of the report itself", () => {
    const text = reportText();
    const lines = flattenLines(imported().lines).length;
    expect(lines).toBe(57);
    const times = Math.ceil(Limits.lines / lines);
    const grown = withRowsRepeated(text, times);
    expect(grown.match(/<tr class="row"/g)).toHaveLength(901 * times);
    // Well above what the invoice's own limits would allow, below the report's byte limit.
    expect(new TextEncoder().encode(grown).length).toBeGreaterThan(29_000_000);
    expect(new TextEncoder().encode(grown).length).toBeLessThanOrEqual(OFFICIAL_REPORT_BYTES);

    const merged = merge(grown);
    expect(verdict(merged)).toEqual(verdict(merge(text)));
    // KoSIT accepts it; its scenario lowers the one message to information.
    expect(verdict(merged)).toMatchObject({
      status: "passed",
      steps: { schema: "passed", xml: "passed", en16931: "passed", xrechnung: "passed" },
      official: [["UBL-CR-646", "information", "en16931"]],
    });
    expect(merged.officialReport).toBe(grown);
  });

  it("merges ten messages per line of 10,000 lines, and refuses it beyond the node limit", () => {
    const text = reportText();
    const tenPerLine = Limits.lines * 10;
    const merged = merge(withMessages(text, tenPerLine));
    expect(merged.messages.filter((finding) => finding.id === "UBL-CR-646")).toHaveLength(
      tenPerLine,
    );
    expect(verdict(merged).status).toBe("passed");

    // Each message is two nodes: 5,000 more take the report past the limit.
    const crowded = withMessages(text, tenPerLine + 5000);
    expect(() => merge(crowded)).toThrow(
      "XML ist zu tief verschachtelt oder enthält zu viele Elemente.",
    );
    expect(
      answerValidationRequest({
        invoice: imported(),
        isPdf: false,
        result: kositResult(crowded, "XRechnung"),
      }),
    ).toEqual({ error: REPORT_UNUSABLE });
  });

  it("still reads the rendering as markup: a broken or too deep one is refused", () => {
    const text = reportText();
    const broken = text.replace('<td class="pos">0901</td>', '<td class="pos">0901</tr>');
    expect(broken).not.toBe(text);
    expect(() => merge(broken)).toThrow("XML ist nicht wohlgeformt.");
    const deep = text.replace("</body>", `${"<div>".repeat(60)}${"</div>".repeat(60)}</body>`);
    expect(() => merge(deep)).toThrow(
      "XML ist zu tief verschachtelt oder enthält zu viele Elemente.",
    );
  });
});
