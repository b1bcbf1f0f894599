// PDF extraction under attachments that inflate far past the limits: how long until
// the size refusal, and how fast an abort ends the work and frees its memory.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser } from "../../tests/browser/support/browser";
import { buildPdf } from "../../tests/browser/support/pdf-builder";
import { serveDist, testdataDir } from "../../tests/browser/support/server";
import { buildPdfHarness } from "../../tests/browser/pdf-harness/build";

const MiB = 1048576;

/** Resident memory of all chromium processes together, in MiB. */
function chromiumMemory(): number {
  const out = execFileSync("ps", ["-C", "chromium", "-o", "rss="], { encoding: "utf8" });
  return Math.round(out.split(/\s+/).reduce((sum, kb) => sum + (Number(kb) || 0), 0) / 1024);
}

const bomb = (size: number) =>
  buildPdf({ files: [{ names: { F: "nullen.bin" }, content: { zeros: size } }] });

export async function run(): Promise<void> {
  const harness = await buildPdfHarness();
  const server = await serveDist(harness.dir);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/index.html`);
    await page.waitForFunction(() => window.pdfHarness !== undefined);
    const timed = (pdf: Uint8Array, abort: number | "never") =>
      page.evaluate(
        async ([base64, plan]) => {
          const start = performance.now();
          const outcome = await window.pdfHarness!.extract(base64, plan);
          return { ms: performance.now() - start, outcome };
        },
        [Buffer.from(pdf).toString("base64"), abort] as const,
      );

    const hybrid = new Uint8Array(
      readFileSync(join(testdataDir, "zugferd-corpus/XML-Rechnung/FX/EN16931_Elektron.pdf")),
    );
    await timed(hybrid, "never");
    const baseline = await timed(hybrid, "never");
    console.log(`hybrid PDF, 3 attachments: ${baseline.ms.toFixed(0)} ms`);

    for (const size of [64 * MiB, 512 * MiB]) {
      const pdf = bomb(size);
      const { ms, outcome } = await timed(pdf, "never");
      const result = outcome.ok ? "accepted" : outcome.message;
      console.log(
        `${(pdf.length / 1024).toFixed(0)} KiB PDF inflating to ${size / MiB} MiB: ` +
          `${ms.toFixed(0)} ms (${(ms / baseline.ms).toFixed(1)}x baseline) until "${result}"`,
      );
    }

    const abortAfter = 3000;
    const before = chromiumMemory();
    let peak = before;
    const sampler = setInterval(() => (peak = Math.max(peak, chromiumMemory())), 250);
    const aborted = await timed(bomb(8192 * MiB), abortAfter);
    clearInterval(sampler);
    const atEnd = chromiumMemory();
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const settled = chromiumMemory();
    const next = await timed(hybrid, "never");
    console.log(
      `8 GiB bomb aborted after ${abortAfter} ms: rejected ${(aborted.ms - abortAfter).toFixed(0)} ms ` +
        `after the abort (${aborted.outcome.ok ? "accepted" : aborted.outcome.name}); ` +
        `chromium memory ${before} MiB before, ${peak} MiB peak, ${atEnd} MiB at rejection, ` +
        `${settled} MiB 3 s later; next extraction ${next.ms.toFixed(0)} ms`,
    );
  } finally {
    await browser.close();
    await server.close();
    await harness.remove();
  }
}
