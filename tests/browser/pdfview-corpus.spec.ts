import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { corpusDir, corpusEntries, describeCorpus } from "../../web/src/engine/testing/corpus";
import { parseInvoice } from "../../web/src/engine/worker";
import { artifactPath } from "./support/browser";
import {
  click,
  expectIntact,
  HarnessSession,
  reading,
  settled,
  show,
} from "./pdfview-harness/session";

const CORRUPT = "mustang-library-tests/corrupt-factur-x-waytoosmall.pdf";
const WITHOUT_XML = "zugferd-corpus/other/RE-E-974-Hetzner_2016-01-19_R0005532486.pdf";
const COMPARE_NOTE =
  "Manueller Sichtvergleich: Rechnungsnummer, Beträge, Empfänger und Bankdaten können Sie nebeneinander prüfen. Eine zuverlässige automatische Feldzuordnung aus dem PDF ist nicht verfügbar. Inhaltsgleichheit wurde nicht geprüft.";

const pdfPaths = corpusEntries()
  .map((entry) => entry.path)
  .filter((path) => path.endsWith(".pdf"));
const readable = pdfPaths.filter((path) => path !== CORRUPT);
const corpusFile = (path: string) => new Uint8Array(readFileSync(join(corpusDir, path)));

const session = HarnessSession.forTests();

/** Share of the canvas that is not white: the page image was drawn. */
async function inkOnCanvas(page: Page): Promise<number> {
  return page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>(".pdf-canvas canvas")!;
    const { data } = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height);
    let ink = 0;
    for (let index = 0; index < data.length; index += 4) {
      if (data[index]! + data[index + 1]! + data[index + 2]! < 600) ink++;
    }
    return ink / (canvas.width * canvas.height);
  });
}

describeCorpus("real PDFs in the PDF tab", () => {
  it("finds the corpus PDFs", () => {
    expect(readable.length).toBeGreaterThan(25);
    expect(pdfPaths).toContain(CORRUPT);
  });

  it.each(readable)("%s: draws every page from first to last", async (path) => {
    const page = await session.open();
    await show(page, "pdf", corpusFile(path));
    await settled(page);
    const first = await reading(page);
    expect(first.alert).toBeNull();
    const pages = Number(/^Seite 1 \/ (\d+)$/.exec(first.pageText)?.[1]);
    expect(pages).toBeGreaterThanOrEqual(1);
    expect(await inkOnCanvas(page)).toBeGreaterThan(0.001);
    for (let number = 2; number <= pages; number++) {
      await click(page, "Nächste Seite");
      await settled(page);
      const view = await reading(page);
      expect([view.pageText, view.alert]).toEqual([`Seite ${number} / ${pages}`, null]);
    }
    expect((await reading(page)).disabled["Nächste Seite"]).toBe(true);
    await expectIntact(page);
    await page.close();
  });

  it("refuses the corrupt 15-byte PDF", async () => {
    const page = await session.open();
    await show(page, "pdf", corpusFile(CORRUPT));
    await settled(page);
    const view = await reading(page);
    expect([view.pageText, view.alert]).toEqual([
      "Seite 1 / –",
      "PDF kann nicht sicher angezeigt werden.",
    ]);
    await page.close();
  });

  it("shows a PDF without invoice data", async () => {
    const page = await session.open();
    await show(page, "pdf", corpusFile(WITHOUT_XML));
    await settled(page);
    expect((await reading(page)).alert).toBeNull();
    expect(await inkOnCanvas(page)).toBeGreaterThan(0.001);
    await page.close();
  });
});

describeCorpus("the compare tab", () => {
  const hybrid = "zugferd-corpus/XML-Rechnung/FX/EN16931_Einfach.pdf";
  const invoice = parseInvoice(
    corpusFile("zugferd-corpus/XML-Rechnung/CII/EN16931_Einfach.cii.xml"),
  );

  async function compare(width: number): Promise<Page> {
    const page = await session.open({ width, height: 1000 });
    await show(page, "compare", corpusFile(hybrid));
    await settled(page);
    return page;
  }

  it("puts the PDF beside the compact readable invoice", async () => {
    expect(invoice.lines.length).toBeGreaterThan(0);
    expect(invoice.notes.length).toBeGreaterThan(0);
    const page = await compare(1400);
    expect(await page.textContent(".document-content > p.notice")).toBe(COMPARE_NOTE);
    const columns = await page.$$eval(".comparison > *", (nodes) =>
      nodes.map((node) => ({
        pdf: node.querySelector("section[aria-label='Original-PDF']") !== null,
        paper: node.matches("article.invoice-paper"),
        width: Math.round(node.getBoundingClientRect().width),
      })),
    );
    expect(columns.map(({ pdf, paper }) => [pdf, paper])).toEqual([
      [true, false],
      [false, true],
    ]);
    expect(columns[0]!.width).toBe(columns[1]!.width);
    const view = await reading(page);
    expect([view.pageText.startsWith("Seite 1 / "), view.alert, view.scale]).toEqual([
      true,
      null,
      "120 %",
    ]);
    // Compact: no lines table and no notes, while totals and the heading stay.
    const paper = page.locator(".comparison article.invoice-paper");
    expect(await paper.locator("h2").textContent()).toBe(invoice.id);
    expect(await paper.locator(".table-scroll").count()).toBe(0);
    expect(await paper.locator(".totals").count()).toBe(1);
    const paperText = (await paper.textContent()) ?? "";
    for (const note of invoice.notes) expect(paperText).not.toContain(note);
    await paper.locator("[aria-label='Rechnungsnummer kopieren']").click();
    expect(await page.evaluate(() => window.pdfViewHarness!.copied())).toEqual([invoice.id]);
    await page.screenshot({
      path: artifactPath("pdfview-compare.png"),
      fullPage: true,
    });
    await expectIntact(page);
    await page.close();
  });

  it("stacks the two columns in narrow windows", async () => {
    const page = await compare(760);
    const boxes = await page.$$eval(".comparison > *", (nodes) =>
      nodes.map((node) => node.getBoundingClientRect().top),
    );
    expect(boxes[1]).toBeGreaterThan(boxes[0]!);
    await page.close();
  });

  it("stands a plain paragraph in while the view's code loads", async () => {
    const page = await session.open();
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route(/PdfView[^/]*\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    await show(page, "compare", corpusFile(hybrid));
    const stand = page.locator(".comparison > div > p");
    await stand.waitFor();
    expect([await stand.textContent(), await stand.getAttribute("role")]).toEqual([
      "PDF wird geladen …",
      null,
    ]);
    release();
    await settled(page);
    await page.close();
  });

  it("gets a view of its own when the tab changes", async () => {
    const page = await session.open();
    const running = session.runningFromNow();
    await show(page, "pdf", corpusFile(hybrid));
    await settled(page);
    await click(page, "Vergrößern");
    await settled(page);
    await expect.poll(() => running().length).toBe(1);
    const first = running()[0];
    await show(page, "compare", corpusFile(hybrid));
    await settled(page);
    // the new view starts afresh at 120 %, and the old view's worker is gone
    expect((await reading(page)).scale).toBe("120 %");
    await expect.poll(() => session.closedWorkers.has(first!)).toBe(true);
    await expect.poll(() => running().length).toBe(1);
    await page.close();
  });
});
