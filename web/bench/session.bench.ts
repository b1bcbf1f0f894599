// A session of 50 small invoices (21 KB each, one batch) until all are listed, as a
// ratio to one such invoice, in the real page in chromium; and the longest task the page
// ran meanwhile.
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { Limits } from "../src/engine/shared";
import { launchBrowser } from "../../tests/browser/support/browser";
import { distDir, repoRoot, serveDist } from "../../tests/browser/support/server";

const FILE_BYTES = 21 * 1024;
const ROUNDS = 5;
const TARGET = 8;

/** The sample invoice with its own number and notes up to `FILE_BYTES`. */
function smallInvoice(sample: string, n: number): string {
  const numbered = sample.replace("<cbc:ID>RE-2026-0042</cbc:ID>", `<cbc:ID>RE-2026-${n}</cbc:ID>`);
  const note =
    "<cbc:Note>Hinweis zur Abrechnung der Wartungsleistungen im Berichtszeitraum.</cbc:Note>\n  ";
  const room = FILE_BYTES - Buffer.byteLength(numbered);
  const notes = note.repeat(Math.max(0, Math.floor(room / note.length)));
  return numbered.replace("<cbc:DocumentCurrencyCode>", `${notes}<cbc:DocumentCurrencyCode>`);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/**
 * Milliseconds from the file input's change (the page has the files) until every one is
 * listed and the import has ended, on the page's clock: the test driver's delivery of the
 * files into the page is no part of the program.
 */
async function listed(page: Page, origin: string, files: { name: string; xml: string }[]) {
  await page.goto(`${origin}/index.html`);
  await page.locator("main.welcome").waitFor();
  await page.evaluate(() => {
    const probe = window as unknown as { longTasks: PerformanceEntry[]; chosenAt: number };
    probe.longTasks = [];
    new PerformanceObserver((list) => probe.longTasks.push(...list.getEntries())).observe({
      type: "longtask",
    });
    // Capturing on the window runs before the page's own handler.
    window.addEventListener("change", () => (probe.chosenAt = performance.now()), {
      capture: true,
      once: true,
    });
  });
  await page.setInputFiles(
    'input[type="file"]',
    files.map(({ name, xml }) => ({ name, mimeType: "application/xml", buffer: Buffer.from(xml) })),
  );
  const done = await page.waitForFunction(
    (count) =>
      document.querySelectorAll(".invoice-list-item").length === count &&
      document.querySelector(".import-progress") === null &&
      performance.now(),
    files.length,
    { timeout: 300000, polling: "raf" },
  );
  const end = (await done.jsonValue()) as number;
  return page.evaluate((end) => {
    const probe = window as unknown as { longTasks: PerformanceEntry[]; chosenAt: number };
    // The task that delivered the files also ran the change; only later ones count.
    const later = probe.longTasks.filter((task) => task.startTime > probe.chosenAt);
    return {
      elapsed: end - probe.chosenAt,
      longest: Math.max(0, ...later.map((task) => task.duration)),
    };
  }, end);
}

/**
 * What a file costs at least while each one gets a fresh import worker: the median of
 * `count` workers in a row, each created, given the file and ended after its reply, with
 * nothing else on the page; and the same for a worker that answers at once, i.e. only the
 * start of a fresh worker.
 */
async function workerFloor(page: Page, origin: string, xml: string, count: number) {
  const script = (await readdir(join(distDir, "assets"))).find((name) =>
    /^import\.worker-.*\.js$/.test(name),
  );
  if (script === undefined) throw new Error("no import worker in the build; run the build first");
  await page.goto(`${origin}/index.html`);
  await page.locator("main.welcome").waitFor();
  return page.evaluate(
    async ({ script, xml, count }) => {
      const bytes = new TextEncoder().encode(xml);
      const answering = URL.createObjectURL(
        new Blob(["onmessage = () => postMessage(0);"], { type: "text/javascript" }),
      );
      const medians: number[] = [];
      for (const url of [new URL(`./assets/${script}`, location.href).href, answering]) {
        const times: number[] = [];
        for (let i = 0; i < count; i++) {
          const start = performance.now();
          const worker = new Worker(url, { type: "module" });
          await new Promise((resolve, reject) => {
            worker.onmessage = resolve;
            worker.onerror = () => reject(new Error("worker failed"));
            worker.postMessage({ filename: "floor.xml", bytes });
          });
          times.push(performance.now() - start);
          worker.terminate();
        }
        times.sort((a, b) => a - b);
        medians.push(times[Math.floor(times.length / 2)]!);
      }
      return { importing: medians[0]!, starting: medians[1]! };
    },
    { script, xml, count },
  );
}

export async function run(): Promise<void> {
  const sample = await readFile(join(repoRoot, "web", "public", "beispiel.xml"), "utf8");
  const files = Array.from({ length: Limits.batchFiles }, (_, i) => ({
    name: `rechnung-${i + 1}.xml`,
    xml: smallInvoice(sample, i + 1),
  }));
  const server = await serveDist();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 1000 } });
    const one: number[] = [];
    const all: number[] = [];
    let longest = 0;
    for (let round = 0; round < ROUNDS; round++) {
      one.push((await listed(page, server.origin, files.slice(0, 1))).elapsed);
      const batch = await listed(page, server.origin, files);
      all.push(batch.elapsed);
      longest = Math.max(longest, batch.longest);
    }
    const [single, batch] = [median(one), median(all)];
    console.log(
      `session: ${files.length} invoices of ${(Buffer.byteLength(files[0]!.xml) / 1024).toFixed(0)} KB`,
    );
    console.log(`one invoice listed: ${single.toFixed(0)} ms`);
    console.log(
      `${files.length} invoices listed: ${batch.toFixed(0)} ms, ` +
        `${((batch - single) / (files.length - 1)).toFixed(1)} ms per further invoice; ` +
        `longest task ${longest.toFixed(0)} ms`,
    );
    console.log(
      `ratio: ${(batch / single).toFixed(2)} (target at most ${TARGET}; median of ${ROUNDS})`,
    );
    const further = files.length - 1;
    const floor = await workerFloor(page, server.origin, files[0]!.xml, further);
    console.log(
      `floor: a fresh import worker per file takes ${floor.importing.toFixed(1)} ms ` +
        `(a fresh worker that answers at once ${floor.starting.toFixed(1)} ms); with it the ` +
        `ratio is at least ${((single + further * floor.importing) / single).toFixed(2)}, and ` +
        `${TARGET}x needs at most ${(((TARGET - 1) * single) / further).toFixed(1)} ms per further invoice`,
    );
  } finally {
    await browser.close();
    await server.close();
  }
}
