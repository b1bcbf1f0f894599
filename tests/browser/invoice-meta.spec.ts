import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { basename, join } from "node:path";
import { artifactPath } from "./support/browser";
import { testdataDir } from "./support/server";
import { describeCorpus } from "../../web/src/engine/testing/corpus";
import { testSite } from "./support/site";
import { fileOnDisk, openViewer, selectDocument, tabBar } from "./support/viewer";
import { settled } from "./pdfview-harness/session";

/*
 * The invoice data block (dates, references) of the readable invoice, read in the real
 * viewer: wherever a label or a value fits on one line of its row it stands on one line,
 * and no word is split unless it is wider than the whole row.
 */
const CORPUS = join(testdataDir, "zugferd-corpus/XML-Rechnung");
// Hybrid PDF with a service period and a routing id.
const HYBRID = join(CORPUS, "FX/XRECHNUNG_Betriebskostenabrechnung.pdf");
// Every entry of the block: dates, period, routing id and order number.
const FULL = join(
  CORPUS,
  "CII/not_validating_full_invoice_based_onTest_EeISI_300_CENfullmodel.cii.xml",
);

const site = testSite();

interface MetaReading {
  /** Labels and values that take several lines although they would fit on one. */
  wrapped: string[];
  /** Words split across lines although they would fit on one. */
  split: string[];
  entries: number;
  /** Whether the block stands in a third column beside the two addresses. */
  beside: boolean;
}

/** How the labels and values of the invoice data block under `scope` are laid out. */
function readMeta(page: Page, scope: string): Promise<MetaReading> {
  return page.evaluate((scope) => {
    const meta = document.querySelector(
      `${scope} .invoice-paper .invoice-meta`,
    )!;
    const wrapped: string[] = [];
    const split: string[] = [];
    const rows = [...meta.children];
    for (const row of rows) {
      const style = getComputedStyle(row);
      const room =
        row.clientWidth -
        parseFloat(style.paddingLeft) -
        parseFloat(style.paddingRight);
      for (const cell of row.children) {
        const text = cell.firstChild!;
        const whole = document.createRange();
        whole.selectNodeContents(text);
        const lines = [...whole.getClientRects()];
        const width = lines.reduce((sum, line) => sum + line.width, 0);
        if (lines.length > 1 && width <= room) wrapped.push(text.textContent!);
        for (const word of text.textContent!.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(text, word.index);
          range.setEnd(text, word.index + word[0].length);
          const pieces = [...range.getClientRects()];
          const wordWidth = pieces.reduce((sum, piece) => sum + piece.width, 0);
          if (pieces.length > 1 && wordWidth <= room) split.push(word[0]);
        }
      }
    }
    const address = meta
      .parentElement!.querySelector(".address")!
      .getBoundingClientRect();
    const beside = meta.getBoundingClientRect().top < address.bottom;
    return { wrapped, split, entries: rows.length, beside };
  }, scope);
}

/** The viewer at `width` px with the hybrid PDF and the full invoice open. */
async function openBoth(width: number) {
  return openViewer(site, width, [
    await fileOnDisk(HYBRID, "application/pdf"),
    await fileOnDisk(FULL, "application/xml"),
  ]);
}

describeCorpus("the invoice data block of the readable invoice", () => {
  // Above 1150 px the block has a column of its own, at its narrowest just above.
  it.each([
    [1600, true],
    [1151, true],
    [1150, false],
    [760, false],
    [420, false],
  ])(
    "keeps its labels and values whole in the overview at %i px",
    async (width, beside) => {
      const { page, problems } = await openBoth(width);
      for (const filename of [basename(HYBRID), basename(FULL)]) {
        await selectDocument(page, filename);
        await tabBar(page).getByRole("button", { name: "Übersicht" }).click();
        const compact = page.getByRole("checkbox", {
          name: "Kompakte Ansicht",
        });
        for (const checked of [false, true]) {
          await compact.setChecked(checked);
          const reading = await readMeta(page, ".document-content");
          expect(reading.entries).toBeGreaterThanOrEqual(4);
          expect(reading).toMatchObject({ wrapped: [], split: [], beside });
        }
        await compact.setChecked(false);
      }
      await page
        .locator(".document-content .address-grid")
        .first()
        .screenshot({
          path: artifactPath(`invoice-meta-${width}.png`),
        });
      expect(problems).toEqual([]);
      await page.close();
    },
  );

  // Beside the PDF the paper is at most about 640 px wide: the block goes below the addresses.
  it.each([2000, 1600, 1150])(
    "keeps them whole beside the PDF at %i px",
    async (width) => {
      const { page, problems } = await openBoth(width);
      await selectDocument(page, basename(HYBRID));
      await tabBar(page).getByRole("button", { name: "Vergleich" }).click();
      await settled(page);
      const reading = await readMeta(page, ".comparison");
      expect(reading.entries).toBeGreaterThanOrEqual(4);
      expect(reading).toMatchObject({ wrapped: [], split: [], beside: false });
      await page
        .locator(".comparison .invoice-paper .address-grid")
        .screenshot({
          path: artifactPath(`invoice-meta-compare-${width}.png`),
        });
      expect(problems).toEqual([]);
      await page.close();
    },
  );
});
