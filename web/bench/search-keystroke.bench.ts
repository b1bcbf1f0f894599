// Keystrokes in the session search while a 10,000-line invoice is shown, as a ratio to
// the same keystrokes while the sample invoice is shown, in the real page in chromium.
// A keystroke counts from its keydown until the frame after it has been drawn.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { Limits } from "../src/engine/shared";
import { launchBrowser } from "../../tests/browser/support/browser";
import { repoRoot, serveDist } from "../../tests/browser/support/server";

const KEYSTROKES = 40;
const TYPED = "rechnung";

/** The sample invoice with its first line repeated up to the line limit. */
export function largestInvoice(sample: string): string {
  const start = sample.indexOf("<cac:InvoiceLine>");
  const end = sample.indexOf("</cac:InvoiceLine>", start) + "</cac:InvoiceLine>".length;
  // A line of 14 tags and 4 fields: the limits on XML nodes and data fields admit no more
  // at 10,000 lines.
  const line = sample
    .slice(start, end)
    .replace(
      /<cbc:Description>.*?<\/cbc:Description>|<cbc:InvoicedQuantity[^>]*>.*?<\/cbc:InvoicedQuantity>|<cac:ClassifiedTaxCategory>[^]*?<\/cac:ClassifiedTaxCategory>/g,
      "",
    )
    .replace(/ currencyID="EUR"/g, "")
    .replace(/\n\s*/g, "");
  const lines: string[] = [];
  for (let i = 1; i <= Limits.lines; i++) {
    lines.push(line.replace("<cbc:ID>1</cbc:ID>", `<cbc:ID>${i}</cbc:ID>`));
  }
  const last = sample.lastIndexOf("</cac:InvoiceLine>") + "</cac:InvoiceLine>".length;
  return sample.slice(0, start) + lines.join("") + sample.slice(last);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** Types into the session search and clears it again; the time of each keystroke. */
async function keystrokes(page: Page): Promise<number[]> {
  const search = page.getByRole("searchbox", { name: "Rechnungen durchsuchen" });
  await search.evaluate((input) => {
    const times: number[] = [];
    (window as unknown as { keystrokeTimes: number[] }).keystrokeTimes = times;
    input.addEventListener(
      "keydown",
      (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => setTimeout(() => times.push(performance.now() - start)));
      },
      { capture: true },
    );
  });
  await search.focus();
  const keys = [...TYPED, ...Array<string>(TYPED.length).fill("Backspace")];
  for (let done = 0; done < KEYSTROKES;) {
    await page.keyboard.press(keys[done % keys.length]!);
    done += 1;
    await page.waitForFunction(
      (n) => (window as unknown as { keystrokeTimes: number[] }).keystrokeTimes.length >= n,
      done,
    );
  }
  return page.evaluate(() => (window as unknown as { keystrokeTimes: number[] }).keystrokeTimes);
}

async function measure(page: Page, origin: string, files: { name: string; xml: string }[]) {
  await page.goto(`${origin}/index.html`);
  await page.locator("main.welcome").waitFor();
  await page.setInputFiles(
    'input[type="file"]',
    files.map(({ name, xml }) => ({ name, mimeType: "application/xml", buffer: Buffer.from(xml) })),
  );
  await page.locator(".invoice-paper").waitFor({ timeout: 120000 });
  await page.locator(".invoice-list-item.active", { hasText: files.at(-1)!.name }).waitFor();
  const times = await keystrokes(page);
  return median(times.slice(TYPED.length)); // the first word warms up
}

export async function run(): Promise<void> {
  const sample = await readFile(join(repoRoot, "web", "public", "beispiel.xml"), "utf8");
  const large = largestInvoice(sample);
  const server = await serveDist();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 1000 } });
    const small = await measure(page, server.origin, [{ name: "beispiel.xml", xml: sample }]);
    const big = await measure(page, server.origin, [
      { name: "beispiel.xml", xml: sample },
      { name: "gross.xml", xml: large },
    ]);
    console.log(`keystrokes: ${KEYSTROKES} per invoice, median after the first ${TYPED.length}`);
    console.log(`sample invoice shown: ${small.toFixed(1)} ms`);
    console.log(`${Limits.lines}-line invoice shown: ${big.toFixed(1)} ms`);
    console.log(`ratio: ${(big / small).toFixed(2)} (target at most 1.5)`);
  } finally {
    await browser.close();
    await server.close();
  }
}
