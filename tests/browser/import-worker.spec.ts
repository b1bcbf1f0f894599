import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { createHash } from "node:crypto";
import { DOMParser } from "@xmldom/xmldom";
import { documentKeys } from "../../web/src/engine/testing/document-keys";
import { serveDist, testdataDir } from "./support/server";
import { describeCorpus, itCorpus } from "../../web/src/engine/testing/corpus";
import { testSite } from "./support/site";
import { buildImportHarness } from "./import-harness/build";
import {
  INVALID_BASE64,
  INVALID_WITH_WHITE_SPACE,
  VALID_BASE64,
  VALID_WITH_WHITE_SPACE,
} from "../../web/src/engine/testing/base64-cases";
import type { ImportOutcome, ImportRun } from "./import-harness/api";

const XML_INVOICE =
  "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
const FACTUR_X = "mustang-library-tests/EN16931_1_Teilrechnung.pdf";
const XRECHNUNG_PDF = "zugferd-corpus/XML-Rechnung/FX/XRECHNUNG_Einfach.pdf";
const DAMAGED_PDF = "mustang-library-tests/corrupt-factur-x-waytoosmall.pdf";
const LARGE_PDF = "zugferd-corpus/XML-Rechnung/FX/XRECHNUNG_Elektron.pdf";
const EMBEDDING_UBL =
  "zugferd-corpus/XML-Rechnung/UBL/XRECHNUNG_Elektron.ubl.xml";
const EMBEDDING_CII =
  "zugferd-corpus/XML-Rechnung/CII/XRECHNUNG_Elektron.cii.xml";

const site = testSite(buildImportHarness);
let page: Page;
const pageErrors: string[] = [];

beforeAll(async () => {
  page = await site.browser.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(`${site.origin}/index.html`);
  await page.waitForFunction(() => window.importHarness !== undefined);
});

async function run(
  path: string,
  options: Omit<ImportRun, "name" | "base64"> = {},
) {
  const bytes = await readFile(join(testdataDir, path));
  const outcome: ImportOutcome = await page.evaluate(
    (request) => window.importHarness!.run(request),
    {
      name: path.split("/").at(-1)!,
      base64: bytes.toString("base64"),
      ...options,
    },
  );
  // Every ending ends the job's one worker.
  expect([outcome.workersStarted, outcome.workersTerminated]).toEqual([1, 1]);
  expect(outcome.violations).toEqual([]);
  // Whatever way the job ended, the document holds the caller's bytes, whole: the
  // workers only ever got copies.
  if (outcome.ok) {
    expect(outcome.document).toMatchObject({
      keepsCallersBytes: true,
      callersBytesIntact: true,
    });
  }
  return outcome;
}

function documentOf(outcome: ImportOutcome) {
  if (!outcome.ok) throw new Error(`${outcome.name}: ${outcome.message}`);
  return outcome.document;
}

describe("the import job in the browser", () => {
  it("bundles the import worker as a module of its own with a content hash", async () => {
    const assets = await readdir(join(site.dir, "assets"));
    expect(
      assets.some((name) => /^import\.worker-[\w-]{8,}\.js$/.test(name)),
    ).toBe(true);
  });

  itCorpus("imports a real XML invoice through the worker", async () => {
    const document = documentOf(await run(XML_INVOICE));
    expect(document).toMatchObject({
      keys: documentKeys("invoice"),
      filename: "01.01a-INVOICE_ubl.xml",
      format: "XRechnung",
    });
    expect(document.findings).not.toContain("VKZ-IMPORT");
  });

  itCorpus.each([
    [FACTUR_X, "ZUGFeRD / Factur-X", "factur-x.xml"],
    [XRECHNUNG_PDF, "XRechnung", "xrechnung.xml"],
  ])(
    "imports the hybrid PDF %s through pdf.js and the worker",
    async (path, format, xml) => {
      const document = documentOf(await run(path));
      expect(document).toMatchObject({
        keys: documentKeys("pdf", "invoice"),
        format,
        hybrid: { standard: "Factur-X", xmlFilename: xml },
        pdfMatchesOriginal: true,
      });
      expect(document.attachments[0]).toEqual({ name: xml, source: "PDF" });
    },
  );

  itCorpus(
    "turns a PDF that pdf.js cannot open into a failed document",
    async () => {
      const outcome = await run(DAMAGED_PDF);
      const document = documentOf(outcome);
      expect(document.keys).not.toContain("pdf");
      expect(document.error).toBeTruthy();
      expect(document.findings).toEqual(["VKZ-IMPORT"]);
      // The worker never got a message.
      expect(outcome.posted).toBe(0);
    },
  );

  itCorpus(
    "rejects an abort during the extraction and posts nothing",
    async () => {
      const outcome = await run(LARGE_PDF, { abortDuringExtraction: true });
      expect(outcome).toMatchObject({
        ok: false,
        name: "AbortError",
        message: "Import abgebrochen",
        posted: 0,
        // The job's end aborted the extraction, which dropped its document.
        extraction: "AbortError",
      });
    },
  );

  itCorpus(
    "ends a worker stuck in a loop after 30 seconds without blocking the page",
    async () => {
      const outcome = await run(XML_INVOICE, { worker: "stuck" });
      const document = documentOf(outcome);
      expect(document.error).toBe("Verarbeitung nach 30 Sekunden abgebrochen.");
      expect(document.findings).toEqual(["VKZ-IMPORT"]);
      expect(outcome.posted).toBe(1);
      expect(outcome.elapsed).toBeGreaterThanOrEqual(30000);
      // The page's own timer kept running while the worker spun.
      expect(outcome.ticks).toBeGreaterThan(250);
      // And the page answers right after.
      expect(await page.evaluate(() => 6 * 7)).toBe(42);
    },
  );

  itCorpus.each([[EMBEDDING_UBL], [EMBEDDING_CII]])(
    "decodes the attachments embedded in %s to the bytes Node decodes",
    async (path: string) => {
      const xml = await readFile(join(testdataDir, path), "utf8");
      const root = new DOMParser().parseFromString(
        xml,
        "application/xml",
      ).documentElement!;
      const objects = [
        ...Array.from(
          root.getElementsByTagName("cbc:EmbeddedDocumentBinaryObject"),
        ),
        ...Array.from(root.getElementsByTagName("ram:AttachmentBinaryObject")),
      ];
      const expected = objects.map((object) =>
        createHash("sha256")
          .update(Buffer.from(object.textContent ?? "", "base64"))
          .digest("hex"),
      );
      expect(expected.length).toBeGreaterThan(1);
      expect(documentOf(await run(path)).digests).toEqual(expected);
    },
  );

  it("raised no error on the page", () => {
    expect(pageErrors).toEqual([]);
  });
});

describe("Base64 on a page whose script engine decodes it itself", () => {
  it("has the engine's decoder", async () => {
    expect(await page.evaluate(() => window.importHarness!.nativeBase64)).toBe(
      true,
    );
  });

  it("judges every text of the table as the table decoder does", async () => {
    const texts = [
      ...VALID_BASE64.map(([text]) => text),
      ...INVALID_BASE64,
      ...VALID_WITH_WHITE_SPACE.map(([text]) => text),
      ...INVALID_WITH_WHITE_SPACE,
    ];
    const verdicts = await page.evaluate(
      (list) => window.importHarness!.decodeBase64(list),
      texts,
    );
    const expected = [
      ...VALID_BASE64.map(([, bytes]) => ({
        strict: bytes,
        ignoringWhiteSpace: bytes,
      })),
      ...INVALID_BASE64.map(() => ({ strict: null, ignoringWhiteSpace: null })),
      ...VALID_WITH_WHITE_SPACE.map(([, bytes]) => ({
        strict: null,
        ignoringWhiteSpace: bytes,
      })),
      ...INVALID_WITH_WHITE_SPACE.map(() => ({
        strict: null,
        ignoringWhiteSpace: null,
      })),
    ];
    expect(verdicts).toEqual(expected);
  });
});

describeCorpus("the import in the shipped front end", () => {
  it("loads pdf.js on the first PDF only, and imports through the hashed module worker", async () => {
    const shipped = await serveDist();
    const shell = await site.browser.newPage();
    try {
      const scripts: string[] = [];
      const workers: string[] = [];
      const problems: string[] = [];
      shell.on("request", (request) =>
        scripts.push(new URL(request.url()).pathname),
      );
      shell.on("worker", (worker) =>
        workers.push(new URL(worker.url()).pathname),
      );
      shell.on("pageerror", (error) => problems.push(error.message));
      shell.on("console", (message) => {
        if (message.type() === "error") problems.push(message.text());
      });
      await shell.goto(`${shipped.origin}/index.html`);
      await shell.locator("main.welcome").waitFor();
      expect(scripts.filter((path) => /pdf/.test(path))).toEqual([]);

      await shell.setInputFiles(
        'input[type="file"]',
        join(testdataDir, FACTUR_X),
      );
      await shell.locator(".invoice-list-item").first().waitFor();
      await shell.locator(".import-progress").waitFor({ state: "detached" });
      expect(
        await shell.locator(".document-title .eyebrow").textContent(),
      ).toBe("ZUGFeRD / Factur-X");
      expect(
        scripts.some((path) => /\/assets\/pdf-extract-[\w-]+\.js$/.test(path)),
      ).toBe(true);
      expect(
        workers.some((path) =>
          /\/assets\/import\.worker-[\w-]{8,}\.js$/.test(path),
        ),
      ).toBe(true);
      expect(problems).toEqual([]);
    } finally {
      await shell.close();
      await shipped.close();
    }
  });
});
