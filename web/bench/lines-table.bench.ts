// The longest task of the page while a 10,000-line invoice, already imported, is drawn:
// when it is chosen in the session list (the readable invoice with its lines table) and
// when its lines tab is chosen, in the real page in chromium; with the time until every
// line is in the page.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { Limits } from "../src/engine/shared";
import { launchBrowser } from "../../tests/browser/support/browser";
import { repoRoot, serveDist } from "../../tests/browser/support/server";
import { largestInvoice } from "./search-keystroke.bench";

const TARGET = 100;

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

/** Waits until `selector` holds every line; the longest task meanwhile and the time taken. */
async function drawn(page: Page, selector: string, start: () => Promise<void>) {
  await watchTasks(page);
  const begin = performance.now();
  await start();
  await page.waitForFunction(
    ([where, count]) => document.querySelectorAll(where).length === count,
    [selector, Limits.lines] as const,
    { timeout: 300000, polling: 100 },
  );
  const elapsed = performance.now() - begin;
  // Tasks still running (layout after the last rows) are reported once they end.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  const longest = await page.evaluate(() =>
    Math.max(0, ...(window as unknown as { longTasks: number[] }).longTasks),
  );
  return { elapsed, longest };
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
    const overview = await drawn(page, ".invoice-paper tbody tr", () =>
      page.locator(".invoice-select", { hasText: "gross.xml" }).click(),
    );
    const tab = await drawn(page, ".panel tbody tr", () =>
      page.getByRole("button", { name: /^Positionen/ }).click(),
    );
    console.log(`${Limits.lines}-line invoice (${(large.length / 1048576).toFixed(1)} MiB)`);
    console.log(
      `overview chosen: every line drawn after ${overview.elapsed.toFixed(0)} ms, ` +
        `longest task ${overview.longest.toFixed(0)} ms (target at most ${TARGET})`,
    );
    console.log(
      `lines tab chosen: every line drawn after ${tab.elapsed.toFixed(0)} ms, ` +
        `longest task ${tab.longest.toFixed(0)} ms (target at most ${TARGET})`,
    );
  } finally {
    await browser.close();
    await server.close();
  }
}
