import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { createHash } from "node:crypto";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { buildPdf, xmpPacket, type PdfFile } from "./support/pdf-builder";
import { testdataDir } from "./support/server";
import { describeCorpus, itCorpus } from "../../web/src/engine/testing/corpus";
import { testSite } from "./support/site";
import type { AbortPlan, ExtractionOutcome } from "./pdf-harness/api";
import { buildPdfHarness } from "./pdf-harness/build";

const MiB = 1048576;
const LIMIT_MESSAGE = "PDF-Anhänge überschreiten das Ressourcenlimit.";

const site = testSite(buildPdfHarness);
let page: Page;
const pageErrors: string[] = [];

beforeAll(async () => {
  page = await site.browser.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(`${site.origin}/index.html`);
  await page.waitForFunction(() => window.pdfHarness !== undefined);
});

async function extract(
  pdf: Uint8Array,
  abort: AbortPlan = "never",
): Promise<ExtractionOutcome> {
  const outcome = await page.evaluate(
    ([base64, plan]) => window.pdfHarness!.extract(base64, plan),
    [Buffer.from(pdf).toString("base64"), abort] as const,
  );
  expect(outcome.inputIntact).toBe(true);
  return outcome;
}

async function failure(
  pdf: Uint8Array,
  abort: AbortPlan = "never",
): Promise<string> {
  const outcome = await extract(pdf, abort);
  if (outcome.ok) throw new Error("the extraction succeeded");
  return outcome.message;
}

const sha256 = (bytes: Uint8Array) =>
  createHash("sha256").update(bytes).digest("hex");
const zeros = (count: number, index = 0): PdfFile => ({
  key: `z${index}`,
  names: { F: `null-${index}.bin` },
  content: { zeros: count },
});

describe("limits", () => {
  it.each([1, 500])("opens a PDF of %d pages", async (pages) => {
    const outcome = await extract(buildPdf({ pages }));
    expect(outcome).toMatchObject({
      ok: true,
      attachments: [],
      hasMetadata: false,
    });
  });

  it.each<[string, Uint8Array, number, string[]]>([
    // A document's bytes never change, so a second check of the same array is not needed.
    [
      "a sound PDF",
      buildPdf({ files: [{ content: new Uint8Array(100) }] }),
      2,
      ["ok", "ok", "ok"],
    ],
    [
      "a PDF with an oversized attachment",
      buildPdf({ files: [{ content: { zeros: 11 * MiB } }] }),
      3,
      ["attachment", "attachment", "attachment"],
    ],
  ])(
    "checks the streams of %s once per array, and again for another array",
    async (_case, pdf, workers, verdicts) => {
      const outcome = await page.evaluate(
        (base64) => window.pdfHarness!.checkRepeatedly(base64),
        Buffer.from(pdf).toString("base64"),
      );
      expect(outcome).toEqual({ workers, verdicts });
    },
  );

  it("refuses a PDF of 501 pages", async () => {
    expect(await failure(buildPdf({ pages: 501 }))).toBe(
      "PDF enthält mehr als 500 Seiten.",
    );
  });

  it("reads 100 attachments in the order of the name tree and refuses 101", async () => {
    const files = (count: number) =>
      Array.from({ length: count }, (_, index) => ({
        key: `k${String(count - index).padStart(3, "0")}`,
        names: { F: `anlage-${index}.txt` },
        content: new TextEncoder().encode(`Anlage ${index}`),
      }));
    const outcome = await extract(buildPdf({ files: files(100) }));
    if (!outcome.ok) throw new Error(outcome.message);
    expect(
      outcome.attachments.map((attachment) => attachment.filename),
    ).toEqual(files(100).map((file) => file.names.F));
    expect(await failure(buildPdf({ files: files(101) }))).toBe(
      "PDF enthält zu viele Anhänge.",
    );
  });

  it.each([
    [[0], undefined],
    [[10 * MiB], undefined],
    [[10 * MiB, 10 * MiB], undefined],
    [[10 * MiB + 1], LIMIT_MESSAGE],
    [[10 * MiB, 10 * MiB, 1], LIMIT_MESSAGE],
    [[1, 10 * MiB, 10 * MiB], LIMIT_MESSAGE],
    // a small file that inflates far past the limit
    [[64 * MiB], LIMIT_MESSAGE],
  ])("attachments of %j bytes: %s", async (sizes, message) => {
    const outcome = await extract(buildPdf({ files: sizes.map(zeros) }));
    if (message === undefined) {
      expect(
        outcome.ok &&
          outcome.attachments.map((attachment) => attachment.length),
      ).toEqual(sizes);
    } else {
      expect(outcome).toMatchObject({ ok: false, message });
    }
  });

  it("refuses a file entry without embedded stream", async () => {
    const pdf = buildPdf({
      files: [{ names: { F: "extern.pdf" }, withoutStream: true }],
    });
    expect(await failure(pdf)).toBe("PDF-Anhang konnte nicht gelesen werden.");
  });
});

describe("attachments", () => {
  it("delivers each attachment's decoded bytes", async () => {
    const xml = new TextEncoder().encode("<?xml version='1.0'?><a>ä</a>");
    const png = new Uint8Array([
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0xff,
    ]);
    const outcome = await extract(
      buildPdf({
        files: [
          { names: { F: "factur-x.xml" }, content: xml },
          { names: { F: "bild.png" }, content: png },
        ],
      }),
    );
    expect(outcome).toMatchObject({
      ok: true,
      attachments: [
        {
          filename: "factur-x.xml",
          length: xml.length,
          sha256: sha256(xml),
          text: "<?xml version='1.0'?><a>ä</a>",
        },
        { filename: "bild.png", length: png.length, sha256: sha256(png) },
      ],
    });
  });

  it.each([
    [{ UF: "rechnung.xml", F: "alt.xml" }, "rechnung.xml"],
    [{ F: "f.xml", Unix: "u.xml" }, "f.xml"],
    [{ Unix: "u.xml", DOS: "DOS.XML" }, "u.xml"],
    [{ Mac: "m.xml", DOS: "DOS.XML" }, "m.xml"],
    [{ DOS: "DOS.XML" }, "DOS.XML"],
    [{ F: "C:\\Daten\\Belege\\factur-x.xml" }, "factur-x.xml"],
    [{ F: "ordner/unter/zugferd.xml" }, "zugferd.xml"],
    [{ UF: "Übersicht März.pdf" }, "Übersicht März.pdf"],
    [{ F: "ordner/" }, "unnamed"],
    [{}, "unnamed"],
  ])("names the file of %j %j", async (names, expected) => {
    const outcome = await extract(
      buildPdf({ files: [{ key: "schluessel", names }] }),
    );
    expect(
      outcome.ok &&
        outcome.attachments.map((attachment) => attachment.filename),
    ).toEqual([expected]);
  });
});

describe("XMP invoice declaration", () => {
  const facturX: [string, string][] = [
    ["fx:DocumentType", "INVOICE"],
    ["fx:DocumentFileName", "factur-x.xml"],
    ["fx:Version", "1.0"],
    ["fx:ConformanceLevel", "EN 16931"],
    ["pdfaid:part", "3"],
  ];

  it.each([
    [
      "Factur-X",
      xmpPacket(facturX),
      {
        standard: "Factur-X",
        declaredVersion: "1.0",
        declaredProfile: "EN 16931",
        documentFilename: "factur-x.xml",
        pdfaPart: "3",
      },
    ],
    [
      "ZUGFeRD 1 (zf)",
      xmpPacket([
        ["zf:DocumentType", "INVOICE"],
        ["zf:ConformanceLevel", "BASIC"],
        ["zf:Version", "1.0"],
      ]),
      { standard: "ZUGFeRD", declaredVersion: "1.0", declaredProfile: "BASIC" },
    ],
    [
      "ZUGFeRD 2 (zugferd)",
      xmpPacket([
        ["zugferd:DocumentType", "INVOICE"],
        ["zugferd:ConformanceLevel", "EXTENDED"],
      ]),
      { standard: "ZUGFeRD", declaredProfile: "EXTENDED" },
    ],
    [
      "fx that is no invoice, zf that is",
      xmpPacket([
        ["fx:DocumentType", "ORDER"],
        ["fx:ConformanceLevel", "EN 16931"],
        ["zf:DocumentType", "INVOICE"],
        ["zf:ConformanceLevel", "COMFORT"],
      ]),
      { standard: "ZUGFeRD", declaredProfile: "COMFORT" },
    ],
    [
      "trimmed values, the last of repeated ones, empty ones",
      xmpPacket([
        ["fx:DocumentType", "\n  INVOICE  \n"],
        ["fx:ConformanceLevel", "BASIC"],
        ["fx:ConformanceLevel", " EN 16931 "],
        ["fx:Version", ""],
      ]),
      {
        standard: "Factur-X",
        declaredVersion: "",
        declaredProfile: "EN 16931",
      },
    ],
    [
      "a value cut to 500 characters",
      xmpPacket([
        ["fx:DocumentType", "INVOICE"],
        ["fx:DocumentFileName", "x".repeat(600)],
      ]),
      { standard: "Factur-X", documentFilename: "x".repeat(500) },
    ],
    [
      "the prefix in another letter case",
      xmpPacket(
        [["FX:DocumentType", "INVOICE"]],
        'xmlns:FX="urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#"',
      ),
      { standard: "Factur-X" },
    ],
    [
      "rdf:RDF as the packet's root",
      '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:fx="urn:x">' +
        "<rdf:Description><fx:DocumentType>INVOICE</fx:DocumentType></rdf:Description></rdf:RDF>",
      { standard: "Factur-X" },
    ],
  ])("%s", async (_label, xmp, expected) => {
    const outcome = await extract(buildPdf({ xmp }));
    expect(outcome.ok && outcome.metadata).toEqual({
      declaredVersion: undefined,
      declaredProfile: undefined,
      documentFilename: undefined,
      pdfaPart: undefined,
      ...expected,
    });
  });

  it.each([
    ["no metadata stream", undefined],
    [
      "the document type in lower case",
      xmpPacket([["fx:DocumentType", "invoice"], ...facturX.slice(1)]),
    ],
    [
      "the properties as attributes of rdf:Description",
      xmpPacket([], 'fx:DocumentType="INVOICE" fx:ConformanceLevel="EN 16931"'),
    ],
    [
      "another prefix for the Factur-X namespace",
      xmpPacket(
        [["facturx:DocumentType", "INVOICE"]],
        'xmlns:facturx="urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#"',
      ),
    ],
    [
      "a property outside rdf:Description",
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><fx:DocumentType>INVOICE</fx:DocumentType></x:xmpmeta>",
    ],
    ["a packet that is no XML", "INVOICE <<<"],
  ])("declares nothing with %s", async (_label, xmp) => {
    const outcome = await extract(buildPdf(xmp === undefined ? {} : { xmp }));
    expect(outcome).toMatchObject({
      ok: true,
      hasMetadata: false,
      metadata: null,
    });
  });
});

describe("failures and abort", () => {
  async function expectPdfjsMessage(bytes: Uint8Array) {
    const outcome = await extract(new Uint8Array(bytes));
    expect(outcome).toMatchObject({ ok: false, isError: true });
    expect(outcome.ok === false && outcome.message.length).toBeGreaterThan(0);
  }

  itCorpus("passes pdf.js's own message on for a truncated PDF", () =>
    expectPdfjsMessage(
      readFileSync(
        join(
          testdataDir,
          "mustang-library-tests/corrupt-factur-x-waytoosmall.pdf",
        ),
      ),
    ),
  );

  it.each([
    [
      "bytes that are no PDF",
      new TextEncoder().encode("%PDF-1.7\nnothing here"),
    ],
  ])("passes pdf.js's own message on for %s", (_label, bytes) =>
    expectPdfjsMessage(bytes),
  );

  it.each([["before", "before"] as const, ["while opening", 0] as const])(
    "rejects with the abort error when aborted %s",
    async (_label, plan) => {
      const outcome = await extract(buildPdf({ pages: 3 }), plan);
      expect(outcome).toMatchObject({
        ok: false,
        name: "AbortError",
        message: "Abgebrochen",
      });
    },
  );

  it("fails instead of parsing on the page when the worker cannot start", async () => {
    const lonely = await site.browser.newPage();
    await lonely.route(/pdf\.worker[^/]*\.mjs$/, (route) => route.abort());
    await lonely.goto(`${site.origin}/index.html`);
    await lonely.waitForFunction(() => window.pdfHarness !== undefined);
    const outcome = await lonely.evaluate(
      ([base64]) => window.pdfHarness!.extract(base64),
      [Buffer.from(buildPdf()).toString("base64")] as const,
    );
    expect(outcome).toMatchObject({
      ok: false,
      message: "PDF konnte nicht gelesen werden.",
    });
    await lonely.close();
  });

  it("refuses an attachment that would inflate to 2 GiB before the abort comes, and stays usable", async () => {
    // about 1 MiB of PDF that pdf.js would inflate to 2 GiB before any size check of its own
    const bomb = buildPdf({ files: [zeros(2048 * MiB)] });
    const outcome = await extract(bomb, 1500);
    expect(outcome).toMatchObject({
      ok: false,
      message: "PDF-Anhänge überschreiten das Ressourcenlimit.",
    });
    expect(await page.evaluate(() => 6 * 7)).toBe(42);
    const next = await extract(
      buildPdf({
        files: [{ names: { F: "a.txt" }, content: new Uint8Array([1]) }],
      }),
    );
    expect(
      next.ok && next.attachments.map((attachment) => attachment.length),
    ).toEqual([1]);
  });
});

describeCorpus("hybrid PDFs of the test corpus", () => {
  const corpus = join(testdataDir, "zugferd-corpus/XML-Rechnung");
  const normalise = (text: string) => text.replaceAll("\r\n", "\n");

  it.each(
    readdirSync(join(corpus, "FX")).filter((name) => name.endsWith(".pdf")),
  )("%s carries its CII invoice and declares Factur-X", async (name) => {
    const outcome = await extract(
      new Uint8Array(readFileSync(join(corpus, "FX", name))),
    );
    if (!outcome.ok) throw new Error(outcome.message);
    const xrechnung = name.startsWith("XRECHNUNG");
    const xmlName = xrechnung ? "xrechnung.xml" : "factur-x.xml";
    const xml = outcome.attachments.filter((attachment) =>
      attachment.filename.endsWith(".xml"),
    );
    expect(xml.map((attachment) => attachment.filename)).toEqual([xmlName]);
    // the corpus extracted these files; its XRechnung ones are of a later edition
    const cii = readFileSync(
      join(corpus, "CII", name.replace(/\.pdf$/, ".cii.xml")),
      "utf8",
    );
    const invoiceNumber = (text: string) =>
      /<rsm:ExchangedDocument>\s*<ram:ID>([^<]+)</.exec(text)?.[1];
    expect(invoiceNumber(cii)).toMatch(/\S/);
    expect(invoiceNumber(xml[0]?.text ?? "")).toBe(invoiceNumber(cii));
    if (!xrechnung) expect(normalise(xml[0]?.text ?? "")).toBe(normalise(cii));
    expect(outcome.metadata).toEqual({
      standard: "Factur-X",
      declaredVersion: xrechnung ? "2.1" : "1.0",
      declaredProfile: xrechnung ? "XRECHNUNG" : "EN 16931",
      documentFilename: xmlName,
      // these files give pdfaid:part as an attribute, which does not count
      pdfaPart: undefined,
    });
  });

  it.each([
    [
      "EN16931_Elektron.pdf",
      ["EN16931_Elektron_Aufmass.png", "EN16931_Elektron_ElektronRapport.pdf"],
    ],
    [
      "EN16931_Reisekostenabrechnung.pdf",
      [
        "EN16931_Reisekostenabrechnung_Hotelrechnung-Immo.pdf",
        "EN16931_Reisekostenabrechnung_Taxi-Nue-und-Berlin.pdf",
      ],
    ],
    [
      "EN16931_Betriebskostenabrechnung.pdf",
      ["EN16931_Betriebskostenabrechnung_Abrechnung 2010.pdf"],
    ],
  ])("%s also carries %j", async (name, others) => {
    const outcome = await extract(
      new Uint8Array(readFileSync(join(corpus, "FX", name))),
    );
    if (!outcome.ok) throw new Error(outcome.message);
    const names = outcome.attachments.map((attachment) => attachment.filename);
    expect(
      names.filter((filename) => !filename.endsWith(".xml")).sort(),
    ).toEqual([...others].sort());
  });

  it.each([
    [
      "mustang-library-tests/EN16931_1_Teilrechnung.pdf",
      ["factur-x.xml"],
      {
        standard: "Factur-X",
        declaredVersion: "1.0",
        declaredProfile: "EN 16931",
        documentFilename: "factur-x.xml",
        pdfaPart: "3",
      },
    ],
    [
      "mustang-library-tests/ZTESTZUGFERD_1_INVDSS_012015738820PDF-1.pdf",
      ["zugferd-invoice.xml"],
      {
        standard: "Factur-X",
        declaredVersion: "1.0",
        declaredProfile: "EXTENDED",
        documentFilename: "zugferd-invoice.xml",
        pdfaPart: "3",
      },
    ],
    [
      "mustang-library-tests/zugferd_invoice.pdf",
      ["ZUGFeRD-invoice.xml"],
      {
        standard: "ZUGFeRD",
        declaredVersion: "1.0",
        declaredProfile: "BASIC",
        documentFilename: "ZUGFeRD-invoice.xml",
        pdfaPart: "3",
      },
    ],
    // its Factur-X properties stand in a second rdf:RDF element, which does not count
    [
      "mustang-library-tests/EXTENDED_Fremdwaehrung_wdis_fx-pdfa4.pdf",
      ["factur-x.xml"],
      null,
    ],
    [
      "zugferd-corpus/other/RE-E-974-Hetzner_2016-01-19_R0005532486.pdf",
      [],
      null,
    ],
  ])("%s", async (file, names, metadata) => {
    const outcome = await extract(
      new Uint8Array(readFileSync(join(testdataDir, file))),
    );
    if (!outcome.ok) throw new Error(outcome.message);
    expect(
      outcome.attachments.map((attachment) => attachment.filename),
    ).toEqual(names);
    for (const attachment of outcome.attachments)
      expect(attachment.text).toMatch(/CrossIndustry/);
    expect(outcome.metadata).toEqual(metadata);
  });

  it("caused no page error", () => {
    expect(pageErrors).toEqual([]);
  });
});
