import { afterAll, beforeAll, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { artifactPath } from "./support/browser";
import { testdataDir } from "./support/server";
import { testSite } from "./support/site";
import { fileOnDisk, tabBar, type ViewerFile } from "./support/viewer";
import { pdfPages } from "../../web/src/app/print/testing/pdf-text";
import { describeCorpus } from "../../web/src/engine/testing/corpus";

/*
 * The view PDF and printing in the built page: the export menu's download with its
 * name and bytes, the refusal of a script the font lacks, and what "Drucken" puts
 * on paper (the print media of the page as chromium prints it, made into pictures).
 */
const CII = join(
  testdataDir,
  "zugferd-corpus/XML-Rechnung/CII/EN16931_Rabatte.cii.xml",
);
const SUBLINES = join(
  testdataDir,
  "xrechnung-testsuite/business-cases/extension/04.03a-INVOICE_ubl.xml",
);
const REFUSED =
  "Für dieses Schriftsystem ist kein geprüfter PDF-Zeichensatz eingebunden. Bitte Originaldatei oder die Browser-Druckansicht verwenden.";

const site = testSite();
let context: BrowserContext;

beforeAll(async () => {
  context = await site.browser.newContext({
    acceptDownloads: true,
    viewport: { width: 1600, height: 1000 },
  });
});

afterAll(async () => {
  await context?.close();
});

async function openViewer(
  files: ViewerFile[],
): Promise<{ page: Page; problems: string[] }> {
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  await page.goto(`${site.origin}/index.html`);
  await page.locator("main.welcome").waitFor();
  await page.setInputFiles('input[type="file"]', files);
  await page
    .locator(".invoice-list-item")
    .nth(files.length - 1)
    .waitFor();
  await page.locator(".import-progress").waitFor({ state: "detached" });
  return { page, problems };
}

/** The PDF writer's chunks, the font files and the rendering worker, as the page and its workers fetch them. */
function loadedChunks(page: Page): () => string[] {
  const names: string[] = [];
  page.on("request", (request) => {
    const name = request.url().split("/").at(-1)!;
    if (/^(jspdf|NotoSans|viewPdf\.worker)/.test(name)) names.push(name);
  });
  return () => [...names];
}

async function exportViewPdf(page: Page): Promise<void> {
  await page.locator(".export-menu summary").click();
  await page.getByRole("button", { name: "Rechnung als Ansichts-PDF" }).click();
}

describeCorpus("the view PDF in the page", () => {
  it("downloads under the invoice number, loading the writer only when asked", async () => {
    const { page, problems } = await openViewer([
      await fileOnDisk(CII, "application/xml"),
    ]);
    const loaded = loadedChunks(page);
    await page.waitForTimeout(300);
    expect(loaded()).toEqual([]);

    const [download] = await Promise.all([
      page.waitForEvent("download"),
      exportViewPdf(page),
    ]);
    expect(download.suggestedFilename()).toBe("471102-ansicht.pdf");
    const path = artifactPath("viewpdf-download.pdf");
    await download.saveAs(path);
    const bytes = new Uint8Array(readFileSync(path));
    expect(new TextDecoder().decode(bytes.subarray(0, 5))).toBe("%PDF-");
    const text = pdfPages(bytes).join("\n");
    for (const part of [
      "RECHNUNG",
      "471102",
      "Lieferant GmbH",
      "Kunden AG Mitte",
      "Offener Zahlbetrag 165,07 €",
    ]) {
      expect(text).toContain(part);
    }
    const chunks = loaded();
    expect(chunks.some((name) => name.startsWith("jspdf.es.min-"))).toBe(true);
    expect(
      chunks.some((name) => name.startsWith("jspdf.plugin.autotable-")),
    ).toBe(true);
    expect(chunks).toContain("NotoSans-Regular.ttf");
    // Built off the page's thread; the symbol fonts are fetched only when a text needs one.
    expect(chunks.some((name) => name.startsWith("viewPdf.worker-"))).toBe(
      true,
    );
    expect(chunks.filter((name) => name.startsWith("NotoSansMath"))).toEqual(
      [],
    );
    // Rendering is over: the validate button no longer reads as busy.
    expect(
      await page.locator(".document-actions button").first().textContent(),
    ).toBe("Erneut prüfen");
    expect(problems).toEqual([]);
    await page.close();
  });

  it("refuses a seller in a script the font cannot draw, and downloads nothing", async () => {
    const xml = readFileSync(CII, "utf8").replace(
      /(<ram:SellerTradeParty>[\s\S]*?<ram:Name>)[^<]*/,
      "$1חברת מסחר",
    );
    expect(xml).toContain("חברת מסחר");
    const file = {
      name: "hebraeisch.xml",
      mimeType: "application/xml",
      buffer: Buffer.from(xml),
    };
    const { page } = await openViewer([file]);
    let downloaded = false;
    page.on("download", () => (downloaded = true));
    await exportViewPdf(page);
    await expect
      .poll(() => page.locator(".toast").textContent())
      .toContain(REFUSED);
    expect(
      await page.locator(".document-actions button").first().textContent(),
    ).toBe("Erneut prüfen");
    expect(downloaded).toBe(false);
    await page.close();
  });
});

describeCorpus("symbols in the view PDF", () => {
  it("draws them from the symbol fonts, which the rendering fetches then", async () => {
    const xml = readFileSync(CII, "utf8").replace(
      /(<ram:SellerTradeParty>[\s\S]*?<ram:Name>)[^<]*/,
      "$1Lieferant ≥ 5 → ✓",
    );
    const { page, problems } = await openViewer([
      {
        name: "symbole.xml",
        mimeType: "application/xml",
        buffer: Buffer.from(xml),
      },
    ]);
    const loaded = loadedChunks(page);
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      exportViewPdf(page),
    ]);
    const path = artifactPath("viewpdf-symbols.pdf");
    await download.saveAs(path);
    const text = pdfPages(new Uint8Array(readFileSync(path))).join("\n");
    expect(text).toContain("Lieferant ≥ 5 → ✓");
    expect(loaded()).toEqual(
      expect.arrayContaining([
        "NotoSansMath-Regular.ttf",
        "NotoSansSymbols2-Regular.ttf",
      ]),
    );
    expect(problems).toEqual([]);
    await page.close();
  });
});

describeCorpus("printing from the page", () => {
  it("shows the full overview, then calls the print dialog 100 ms later", async () => {
    const { page, problems } = await openViewer([
      await fileOnDisk(SUBLINES, "application/xml"),
    ]);
    // The print dialog is the browser's; record the call and what the page showed then.
    await page.evaluate(() => {
      const win = window as unknown as { printed?: unknown[] };
      win.printed = [];
      window.print = () =>
        win.printed!.push({
          at: performance.now(),
          tab: document.querySelector("nav.tabs .active")?.textContent,
          lines: document.querySelectorAll("#root .invoice-paper tbody tr")
            .length,
          // The print copy: the lines table cut into page-high tables.
          copyHeads: document.querySelectorAll(".print-copy thead").length,
          copyRows: document.querySelectorAll(".print-copy tbody tr").length,
          copyShown:
            document.documentElement.classList.contains("printing-copy"),
        });
    });
    await page.getByLabel("Kompakte Ansicht").check();
    await tabBar(page).getByRole("button", { name: "XML" }).click();
    const clicked = await page.evaluate(() => {
      const at = performance.now();
      [
        ...document.querySelectorAll<HTMLButtonElement>(
          ".document-actions button",
        ),
      ]
        .find((button) => button.textContent === "Drucken")!
        .click();
      return at;
    });
    await page.waitForFunction(
      () => (window as unknown as { printed: unknown[] }).printed.length > 0,
    );
    const [printed] = await page.evaluate(
      () =>
        (
          window as unknown as {
            printed: {
              at: number;
              tab: string;
              lines: number;
              copyHeads: number;
              copyRows: number;
              copyShown: boolean;
            }[];
          }
        ).printed,
    );
    expect(printed!.tab).toBe("Übersicht");
    expect(printed!.lines).toBe(57);
    expect(printed!.copyHeads).toBeGreaterThan(1);
    expect(printed!.copyRows).toBe(57);
    expect(printed!.copyShown).toBe(true);
    // Once the dialog returns, the copy is gone.
    expect(await page.locator(".print-copy").count()).toBe(0);
    expect(printed!.at - clicked).toBeGreaterThanOrEqual(100);
    expect(await page.getByLabel("Kompakte Ansicht").isChecked()).toBe(false);

    // What the print dialog would print: the print media as chromium lays it out.
    const pdf = await page.pdf({
      preferCSSPageSize: true,
      printBackground: true,
    });
    const pages = pdfPages(new Uint8Array(pdf));
    expect(pages.length).toBeGreaterThan(1);
    const text = pages.join("\n");
    for (const part of [
      "12345",
      "M. Meier Handwerk GbR",
      "Ortbetonstützwand Los 15/16",
      "Offener Zahlbetrag",
    ]) {
      expect(text).toContain(part);
    }
    for (const absent of [
      "Exportieren",
      "Erneut prüfen",
      "Rechnungen durchsuchen",
      "Schnell kopieren",
      "Impressum",
    ]) {
      expect(text).not.toContain(absent);
    }
    // The lines table's header row stands on every page it runs over.
    const lastLinesPage = pages.findIndex((page) =>
      page.includes("Offener Zahlbetrag"),
    );
    for (const page of pages.slice(0, Math.max(lastLinesPage, 1)))
      expect(page).toMatch(/POS\.\s+BEZEICHNUNG/i);

    const dir = artifactPath("print-pages");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "print.pdf"), pdf);
    execFileSync("pdftoppm", [
      "-png",
      "-r",
      "60",
      join(dir, "print.pdf"),
      join(dir, "page"),
    ]);
    const pictures = readdirSync(dir).filter((name) => name.endsWith(".png"));
    expect(pictures).toHaveLength(pages.length);
    // A4 at 60 dpi: 496 × 702 pixels.
    const png = readFileSync(join(dir, pictures.sort()[0]!));
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([496, 702]);
    expect(problems).toEqual([]);
    await page.close();
  });
});
