// The view PDF as the user gets it, in chromium on the built page:
// - click on "Rechnung als Ansichts-PDF" to download, 1,000 lines (the first click
//   fetches the writer's chunks and the font, the later ones only the font);
// - the longest task of the page while the PDF of a 10,000-line invoice is built,
//   against the 100 ms a page may block, and against the whole build;
// - the size of the 1,000-line view PDF against chromium's print of the same view.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { launchBrowser } from "../../tests/browser/support/browser";
import { serveDist } from "../../tests/browser/support/server";
import { hasCorpus } from "../src/engine/testing/corpus";
import { longInvoiceXml } from "../src/app/print/testing/long-invoice";
import { repoRoot } from "../../tests/browser/support/server";
import { largestInvoice } from "./search-keystroke.bench";

const RUNS = 5;
const BUDGET_MS = 100;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function openInvoice(page: Page, origin: string, xml: string): Promise<void> {
  await page.goto(`${origin}/index.html`);
  await page.locator("main.welcome").waitFor();
  const buffer = Buffer.from(xml);
  await page.setInputFiles('input[type="file"]', [
    { name: "rechnung.xml", mimeType: "application/xml", buffer },
  ]);
  await page.locator(".invoice-list-item").waitFor({ timeout: 120000 });
  await page.locator(".import-progress").waitFor({ state: "detached", timeout: 120000 });
  await page.locator(".invoice-paper").waitFor({ timeout: 120000 });
  await page.waitForTimeout(1000); // let the page settle after drawing
  await page.locator(".export-menu summary").click();
}

const item = (page: Page) => page.getByRole("button", { name: "Rechnung als Ansichts-PDF" });

async function download(page: Page): Promise<{ ms: number; bytes: Buffer }> {
  const start = performance.now();
  const [file] = await Promise.all([
    page.waitForEvent("download", { timeout: 300000 }),
    item(page).click(),
  ]);
  const ms = performance.now() - start;
  const path = await file.path();
  const bytes = readFileSync(path);
  await file.delete();
  return { ms, bytes };
}

function pdftotext(bytes: Buffer): string {
  const dir = mkdtempSync(join(tmpdir(), "ravelin-bench-"));
  try {
    const path = join(dir, "a.pdf");
    writeFileSync(path, bytes);
    return execFileSync("pdftotext", ["-raw", path, "-"], { encoding: "utf8" });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export async function run(): Promise<void> {
  if (!hasCorpus) {
    console.log("skipped: the shared test corpus is missing");
    return;
  }
  const server = await serveDist();
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ acceptDownloads: true });

    // Click to download, 1,000 lines; then chromium's print of the same view.
    const page = await context.newPage();
    await openInvoice(page, server.origin, longInvoiceXml(1000));
    const first = await download(page);
    const later: number[] = [];
    let viewPdf = first.bytes;
    for (let i = 0; i < RUNS; i++) {
      const run = await download(page);
      later.push(run.ms);
      viewPdf = run.bytes;
    }
    const warm = median(later);
    console.log(`chromium, click to download, 1,000 lines:`);
    console.log(`  first (chunk and font fetches included): ${first.ms.toFixed(0)} ms`);
    console.log(
      `  later (median of ${RUNS}): ${warm.toFixed(0)} ms; first / later ${(first.ms / warm).toFixed(2)}`,
    );
    await page.evaluate(() => {
      window.print = () => {};
    });
    await page.getByRole("button", { name: "Drucken" }).click();
    await page.waitForTimeout(300);
    // A long lines table holds every row only while the page is printed.
    await page.evaluate(() => window.dispatchEvent(new Event("beforeprint")));
    const printed = await page.pdf({ preferCSSPageSize: true, printBackground: true });
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    const pages = (text: string) => text.split("\f").length - 1;
    const viewText = pdftotext(viewPdf);
    console.log(`size, 1,000 lines:`);
    console.log(
      `  view PDF ${viewPdf.length} bytes (${pages(viewText)} pages), chromium's print ${printed.length} bytes (${pages(pdftotext(Buffer.from(printed)))} pages)`,
    );
    console.log(
      `  ratio view PDF / chromium print: ${(viewPdf.length / printed.length).toFixed(2)} (goal at most 2)`,
    );
    await page.close();

    // Longest task of the page while the 10,000-line view PDF is built.
    const big = await context.newPage();
    // The sample's first line repeated to the line limit: the XML node limit admits
    // 10,000 lines only when they are this lean.
    const sample = readFileSync(join(repoRoot, "web", "public", "beispiel.xml"), "utf8");
    await openInvoice(big, server.origin, largestInvoice(sample));
    await big.evaluate(() => {
      const tasks: number[] = [];
      (window as unknown as { tasks: number[] }).tasks = tasks;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) tasks.push(entry.duration);
      }).observe({ type: "longtask" });
    });
    const built = await download(big);
    const tasks = await big.evaluate(() => (window as unknown as { tasks: number[] }).tasks);
    const longest = Math.max(0, ...tasks);
    console.log(`10,000 lines, while the view PDF is built (${built.bytes.length} bytes):`);
    console.log(`  click to download ${built.ms.toFixed(0)} ms; tasks over 50 ms: ${tasks.length}`);
    console.log(
      tasks.length === 0
        ? `  longest task under 50 ms (the browser reports none longer): under 0.5 of the ${BUDGET_MS} ms budget`
        : `  longest task ${longest.toFixed(0)} ms; ratios: to the ${BUDGET_MS} ms budget ${(longest / BUDGET_MS).toFixed(2)}, to the whole build ${(longest / built.ms).toFixed(3)}`,
    );
    await big.close();
  } finally {
    await browser.close();
    await server.close();
  }
}
