import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpusLine, importTree, nodeExtractPdf, type CorpusItem } from "../../../scripts/corpus";
import type { ImportedDocument } from "../shared/document";
import { corpusDir, corpusEntries, describeCorpus, itCorpus } from "../testing/corpus";

async function collect(paths: string[]): Promise<CorpusItem[]> {
  const items: CorpusItem[] = [];
  for await (const item of importTree(paths, nodeExtractPdf)) items.push(item);
  return items;
}

/** Exactly one of: an invoice, an error, or a PDF shown without invoice. */
function outcome(document: ImportedDocument): "invoice" | "error" | "pdf" {
  expect(document.report.steps.map((step) => step.id)).toHaveLength(8);
  if (document.error !== undefined) {
    expect(document).not.toHaveProperty("invoice");
    expect(document).not.toHaveProperty("pdf");
    expect(document.attachments).toEqual([]);
    expect(document.report.status).toBe("failed");
    expect(document.report.messages.at(-1)).toMatchObject({
      id: "VKZ-IMPORT",
      description: document.error,
    });
    return "error";
  }
  if (document.invoice !== undefined) return "invoice";
  expect(document.pdf).toBeDefined();
  expect(document.report.messages.map((finding) => finding.id)).toEqual(["VKZ-PDF-NO-XML"]);
  return "pdf";
}

describeCorpus("the corpus through the import", () => {
  let items: CorpusItem[];
  beforeAll(async () => {
    items = await collect([corpusDir]);
  }, 120000);

  it("makes exactly one document of every file, none dropped", () => {
    const listed = corpusEntries().map((entry) => entry.path);
    const imported = items.map((item) => item.path.slice(corpusDir.length));
    // SOURCES.md and the overview pages are files of the corpus too.
    expect(imported.filter((path) => listed.includes(path)).sort()).toEqual([...listed].sort());
    expect(new Set(imported).size).toBe(imported.length);
    expect(items.every((item) => "document" in item)).toBe(true);
  });

  it("gives each document an invoice, an error with its report, or a PDF without invoice", () => {
    const counts = { invoice: 0, error: 0, pdf: 0 };
    for (const item of items) if ("document" in item) counts[outcome(item.document)]++;
    expect(counts.invoice).toBeGreaterThan(200);
    expect(counts.error).toBeGreaterThan(0);
  });

  it.each([
    ["mustang-library-tests/EN16931_1_Teilrechnung.pdf", "ZUGFeRD / Factur-X", "Factur-X"],
    ["zugferd-corpus/XML-Rechnung/FX/XRECHNUNG_Einfach.pdf", "XRechnung", "Factur-X"],
  ])("reads the hybrid invoice of %s", (path, format, standard) => {
    const item = items.find((entry) => entry.path === corpusDir + path);
    const document = item && "document" in item ? item.document : undefined;
    expect(document?.invoice?.format).toBe(format);
    expect(document?.invoice?.hybrid?.standard).toBe(standard);
    expect(document?.pdf).toBe(document?.original);
    expect(document?.attachments[0]?.source).toBe("PDF");
  });
});

describe("the corpus runner", () => {
  let dir: string;
  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), "corpus-runner-"));
    mkdirSync(join(dir, "unter"));
    writeFileSync(join(dir, "unter", "leer.xml"), "");
    writeFileSync(join(dir, "text.pdf"), "kein PDF");
    symlinkSync(join(dir, "text.pdf"), join(dir, "verweis.xml"));
    symlinkSync(dir, join(dir, "schleife"));
    execFileSync("mkfifo", [join(dir, "warteschlange.xml")]);
  });
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it("reads regular files only and names every other entry without opening it", async () => {
    const lines = (await collect([dir])).map(corpusLine);
    expect(lines).toEqual([
      { path: join(dir, "schleife"), skipped: "not a regular file: symbolic link" },
      {
        path: join(dir, "text.pdf"),
        error: "XML ist nicht wohlgeformt. Bitte die Originaldatei beim Aussteller prüfen lassen.",
      },
      { path: join(dir, "unter", "leer.xml"), error: "Die Datei ist leer." },
      { path: join(dir, "verweis.xml"), skipped: "not a regular file: symbolic link" },
      { path: join(dir, "warteschlange.xml"), skipped: "not a regular file: FIFO" },
    ]);
  });

  itCorpus("prints the values of an invoice", async () => {
    const path = join(
      corpusDir,
      "xrechnung-testsuite/technical-cases/cius/01.01_comprehensive_test_ubl.xml",
    );
    const [line] = (await collect([path])).map(corpusLine);
    expect(line).toMatchObject({
      path,
      format: "XRechnung",
      profile: "XRechnung CIUS",
      id: "1234567",
      issueDate: "2018-04-13",
      currency: "EUR",
      payable: "12829.69",
      lines: 2,
    });
    expect(line?.attachments).toEqual(expect.arrayContaining([{ name: "01_15_Anhang_01.pdf" }]));
    expect(line).toHaveProperty("errors");
    expect(line).toHaveProperty("warnings");
  });
});
