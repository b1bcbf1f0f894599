import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { readFile } from "node:fs/promises";
import { basename, join } from "node:path";
import { artifactPath } from "./support/browser";
import { testdataDir } from "./support/server";
import { describeCorpus } from "../../web/src/engine/testing/corpus";
import { testSite } from "./support/site";
import { fileOnDisk, openViewer, selectDocument, tabBar } from "./support/viewer";
import { settled } from "./pdfview-harness/session";

/*
 * The payment block and the totals of the readable invoice, read from real invoices in
 * the real viewer: at every window width, and beside the PDF, the two never overlap and
 * nothing of the payment block runs out of its box.
 */
const CII = join(testdataDir, "zugferd-corpus/XML-Rechnung/CII");
// Hybrid PDF whose payment terms run to several long paragraphs.
const HYBRID = join(
  testdataDir,
  "zugferd-corpus/XML-Rechnung/FX/EN16931_Kraftfahrversicherung_Bruttopreise.pdf",
);
const WITH_IBAN = join(CII, "XRECHNUNG_Einfach.cii.xml");

const LONG_IBAN = `DE02${"1203000000002020513".repeat(4)}`;
const LONG_TERM = `Verwendungszweck${"Rechnungsnummer0123456789".repeat(6)}`;

/** The IBAN invoice with a 80-character IBAN and a payment term without a break. */
async function unbrokenPayment(): Promise<Buffer> {
  const xml = (await readFile(WITH_IBAN, "utf8"))
    .replace(/<ram:IBANID>[^<]*</, `<ram:IBANID>${LONG_IBAN}<`)
    .replace(
      /(<ram:SpecifiedTradePaymentTerms>\s*<ram:Description>)[^<]*/,
      `$1${LONG_TERM}`,
    );
  if (!xml.includes(LONG_IBAN) || !xml.includes(LONG_TERM)) {
    throw new Error("the fixture lost its long payment data");
  }
  return Buffer.from(xml, "utf8");
}

const site = testSite();

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface BottomReading {
  notes: Box;
  totals: Box;
  bottom: Box;
  /** Text pieces and buttons of the payment block that reach out of it. */
  spilling: string[];
  ibans: string[];
}

/** Boxes of the payment block and the totals of the paper under `scope`. */
function readBottom(page: Page, scope: string): Promise<BottomReading> {
  return page.evaluate((scope) => {
    const paper = document.querySelector(`${scope} .invoice-paper`)!;
    const rect = (element: Element | Range): Box => {
      const { left, top, right, bottom } = element.getBoundingClientRect();
      return { left, top, right, bottom };
    };
    const notes = paper.querySelector(".payment-notes")!;
    const notesBox = rect(notes);
    const spilling: string[] = [];
    const outside = (box: Box) =>
      box.left < notesBox.left - 0.5 || box.right > notesBox.right + 0.5;
    const walker = document.createTreeWalker(notes, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      if ((node.textContent ?? "").trim() !== "" && outside(rect(range))) {
        spilling.push(node.textContent!.slice(0, 30));
      }
    }
    for (const element of notes.querySelectorAll("button, p, section")) {
      if (outside(rect(element))) spilling.push(`<${element.localName}>`);
    }
    return {
      notes: notesBox,
      totals: rect(paper.querySelector(".invoice-bottom .totals")!),
      bottom: rect(paper.querySelector(".invoice-bottom")!),
      spilling,
      ibans: [...notes.querySelectorAll(".copy-value")].map(
        (button) => button.textContent!,
      ),
    };
  }, scope);
}

function intersects(a: Box, b: Box): boolean {
  return (
    a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom
  );
}

function expectApart(reading: BottomReading): void {
  expect(intersects(reading.notes, reading.totals)).toBe(false);
  expect(reading.spilling).toEqual([]);
  // The totals stay inside the bottom block, which the paper clips.
  expect(reading.totals.left).toBeGreaterThanOrEqual(reading.bottom.left - 0.5);
  expect(reading.totals.right).toBeLessThanOrEqual(reading.bottom.right + 0.5);
}

const LONG = "lange-zahlungsdaten.xml";
const documents = [basename(HYBRID), basename(WITH_IBAN), LONG];

describeCorpus("the payment block and the totals of the readable invoice", () => {
  it.each([1600, 1150, 760, 420])(
    "stay apart at %i px, compact or not and beside the PDF",
    async (width) => {
      const { page, problems } = await openViewer(site, width, [
        await fileOnDisk(HYBRID, "application/pdf"),
        await fileOnDisk(WITH_IBAN, "application/xml"),
        {
          name: LONG,
          mimeType: "application/xml",
          buffer: await unbrokenPayment(),
        },
      ]);

      for (const filename of documents) {
        await selectDocument(page, filename);
        await tabBar(page).getByRole("button", { name: "Übersicht" }).click();
        const compact = page.getByRole("checkbox", {
          name: "Kompakte Ansicht",
        });
        for (const checked of [false, true]) {
          await compact.setChecked(checked);
          const reading = await readBottom(page, ".document-content");
          expectApart(reading);
          if (filename === LONG) {
            // the whole IBAN is shown, wrapped, not cut
            expect(reading.ibans).toEqual([LONG_IBAN]);
          }
        }
        if (filename === LONG) {
          await page
            .locator(".document-content .invoice-bottom")
            .screenshot({
              path: artifactPath(`invoice-bottom-long-${width}.png`),
            });
        }
        await compact.setChecked(false);
      }

      await selectDocument(page, basename(HYBRID));
      await page
        .locator(".document-content .invoice-bottom")
        .scrollIntoViewIfNeeded();
      await page.screenshot({
        path: artifactPath(`invoice-bottom-${width}.png`),
        fullPage: true,
      });

      await tabBar(page).getByRole("button", { name: "Vergleich" }).click();
      await settled(page);
      expectApart(await readBottom(page, ".comparison"));
      await page.screenshot({
        path: artifactPath(`invoice-bottom-compare-${width}.png`),
        fullPage: true,
      });
      expect(problems).toEqual([]);
      await page.close();
    },
  );
});
