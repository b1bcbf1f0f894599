// The longest task of the page while a 10,000-line invoice, already imported, is drawn:
// when it is chosen in the session list (the readable invoice with its lines table) and
// when its lines tab is chosen, in the real page in chromium; with the time until the
// table stands with its first lines. Then while the lines tab is scrolled through to its
// last line, a screen at a time, and after a jump to its end.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { Limits } from "../src/engine/shared";
import { launchBrowser } from "../../tests/browser/support/browser";
import { repoRoot, serveDist } from "../../tests/browser/support/server";
import { largestInvoice } from "./search-keystroke.bench";

const TARGET = 100;

/** The browser reports tasks from 50 ms on. */
function task(ms: number): string {
  return ms === 0 ? "no task over 50 ms" : `longest task ${ms.toFixed(0)} ms`;
}

function ratio(ms: number): string {
  return ms === 0 ? `under ${(50 / TARGET).toFixed(2)}` : (ms / TARGET).toFixed(2);
}

/** Starts collecting the page's long tasks from now on. */
async function watchTasks(page: Page): Promise<void> {
  await page.evaluate(() => {
    const tasks: number[] = [];
    (window as unknown as { longTasks: number[] }).longTasks = tasks;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) tasks.push(entry.duration);
    }).observe({ type: "longtask" });
  });
}

async function longest(page: Page): Promise<number> {
  // Tasks still running (layout after the last rows) are reported once they end.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  return page.evaluate(() =>
    Math.max(0, ...(window as unknown as { longTasks: number[] }).longTasks),
  );
}

/** Waits until the table in `where` stands with its first line; the longest task meanwhile and the time taken. */
async function drawn(page: Page, where: string, start: () => Promise<void>) {
  await watchTasks(page);
  const begin = performance.now();
  await start();
  await page.waitForFunction(
    ([selector, count]) =>
      document.querySelector(
        `${selector} table[aria-rowcount="${count + 1}"] tr[aria-rowindex="2"]`,
      ) !== null,
    [where, Limits.lines] as const,
    { timeout: 300000, polling: 50 },
  );
  const elapsed = performance.now() - begin;
  return { elapsed, longest: await longest(page) };
}

/** Scrolls the window a screen at a time, one step per frame, until the last line is shown. */
async function scrolledThrough(page: Page) {
  await page.evaluate(() => window.scrollTo({ top: 0, behavior: "instant" }));
  await watchTasks(page);
  const begin = performance.now();
  const steps = await page.evaluate(async (count) => {
    const last = `tr[aria-rowindex="${count + 1}"]`;
    let steps = 0;
    while (
      document.querySelector(last) === null ||
      window.scrollY + window.innerHeight < document.documentElement.scrollHeight - 1
    ) {
      window.scrollBy({ top: window.innerHeight, behavior: "instant" });
      steps++;
      await new Promise((resolve) => requestAnimationFrame(resolve));
      if (steps > 100000) throw new Error("the last line never came");
    }
    return steps;
  }, Limits.lines);
  const elapsed = performance.now() - begin;
  return { steps, elapsed, longest: await longest(page) };
}

/** Jumps from the top to the end (the End key); the time until the last line is shown. */
async function jumped(page: Page) {
  await page.evaluate(() => window.scrollTo({ top: 0, behavior: "instant" }));
  await page.waitForTimeout(300);
  await watchTasks(page);
  const begin = performance.now();
  await page.keyboard.press("End");
  await page.waitForFunction(
    (count) => {
      const row = document.querySelector(`tr[aria-rowindex="${count + 1}"]`);
      return row !== null && row.getBoundingClientRect().bottom <= window.innerHeight;
    },
    Limits.lines,
    { timeout: 60000, polling: "raf" },
  );
  const elapsed = performance.now() - begin;
  return { elapsed, longest: await longest(page) };
}

export async function run(): Promise<void> {
  const sample = await readFile(join(repoRoot, "web", "public", "beispiel.xml"), "utf8");
  const large = largestInvoice(sample);
  const server = await serveDist();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 1000 } });
    await page.goto(`${server.origin}/index.html`);
    await page.locator("main.welcome").waitFor();
    // Both imported first (the worker's copy of the large invoice is the import's, not the
    // display's); the small one, imported last, is shown.
    await page.setInputFiles('input[type="file"]', [
      { name: "gross.xml", mimeType: "application/xml", buffer: Buffer.from(large) },
      { name: "beispiel.xml", mimeType: "application/xml", buffer: Buffer.from(sample) },
    ]);
    await page.locator(".invoice-list-item.active", { hasText: "beispiel.xml" }).waitFor({
      timeout: 300000,
    });
    await page.locator(".import-progress").waitFor({ state: "detached", timeout: 300000 });
    const overview = await drawn(page, ".invoice-paper", () =>
      page.locator(".invoice-select", { hasText: "gross.xml" }).click(),
    );
    const tab = await drawn(page, ".panel", () =>
      page.getByRole("button", { name: /^Positionen/ }).click(),
    );
    const through = await scrolledThrough(page);
    const end = await jumped(page);

    // Imported alone, it is shown at once: the worker's reply is unpacked and the invoice
    // drawn in one task. Watched from when the file input has its file (the page's copy
    // of the file from the test driver is no task of the program's).
    const fresh = await browser.newPage({ viewport: { width: 1440, height: 1000 } });
    await fresh.goto(`${server.origin}/index.html`);
    await fresh.locator("main.welcome").waitFor();
    const imported = await drawn(fresh, ".invoice-paper", async () => {
      await fresh.setInputFiles('input[type="file"]', [
        { name: "gross.xml", mimeType: "application/xml", buffer: Buffer.from(large) },
      ]);
      await watchTasks(fresh);
    });
    await fresh.close();
    console.log(`${Limits.lines}-line invoice (${(large.length / 1048576).toFixed(1)} MiB)`);
    console.log(
      `overview chosen: table with its first lines after ${overview.elapsed.toFixed(0)} ms, ` +
        `${task(overview.longest)} (target at most ${TARGET})`,
    );
    console.log(
      `lines tab chosen: table with its first lines after ${tab.elapsed.toFixed(0)} ms, ` +
        `${task(tab.longest)} (target at most ${TARGET})`,
    );
    console.log(
      `lines tab scrolled through, ${through.steps} screens, one a frame: ${through.elapsed.toFixed(0)} ms, ` +
        `${task(through.longest)} (target at most ${TARGET})`,
    );
    console.log(
      `lines tab, End key: last line shown after ${end.elapsed.toFixed(0)} ms, ` +
        `${task(end.longest)} (target at most ${TARGET})`,
    );
    console.log(
      `imported alone and shown at once: ${task(imported.longest)} (the reply's unpacking included)`,
    );
    console.log(
      `ratios to the ${TARGET} ms target: overview ${ratio(overview.longest)}, ` +
        `lines tab ${ratio(tab.longest)}, scrolling ${ratio(through.longest)}, ` +
        `End ${ratio(end.longest)}, imported and shown ${ratio(imported.longest)}`,
    );
  } finally {
    await browser.close();
    await server.close();
  }
}
