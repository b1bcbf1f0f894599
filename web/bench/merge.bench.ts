// The validation worker's whole job on the largest KoSIT report of the corpus: the copy of
// the request, the fresh local report, the merge and the copy of the reply; against the
// safe parse of the same report text alone, measured in the same run.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser } from "../../tests/browser/support/browser";
import { distDir, serveDist } from "../../tests/browser/support/server";
import { kositResult } from "../src/validation/testing/reports";
import { importFile, parseXmlSafely } from "../src/engine/worker";
import { corpusDir } from "../src/engine/testing/corpus";
import { OFFICIAL_REPORT_BYTES } from "../src/validation/protocol";
import { answerValidationRequest } from "../src/validation/worker";

const RUNS = 15;
const WARM_UPS = 5;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

function timed(run: () => void): number {
  for (let i = 0; i < WARM_UPS; i++) run();
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  return median(times);
}

export async function run(): Promise<void> {
  const corpus = corpusDir;
  const reportsDir = join(corpus, "reports/kosit-1.6.3");
  const index = readFileSync(join(reportsDir, "index.tsv"), "utf8").trim().split("\n").slice(1);
  const rows = index.map((line) => line.split("\t"));
  const [largest] = rows
    .map(([report = "", input = ""]) => ({
      report,
      input,
      size: statSync(join(reportsDir, report)).size,
    }))
    .sort((a, b) => b.size - a.size);
  if (largest === undefined) throw new Error("no report in the index");

  const text = readFileSync(join(reportsDir, largest.report), "utf8");
  const document = await importFile(largest.input, readFileSync(join(corpus, largest.input)));
  const invoice = document.invoice;
  if (invoice === undefined) throw new Error(`${largest.input} is no invoice`);
  const slim = { ...invoice, fields: [], xml: "", attachments: [] };
  const result = kositResult(text, invoice.format);

  const job = () => {
    const reply = answerValidationRequest(structuredClone({ invoice: slim, isPdf: false, result }));
    if (!("report" in reply)) throw new Error("refused");
    structuredClone(reply);
  };
  // Both warmed up before either is measured.
  timed(job);
  const parse = timed(() => parseXmlSafely(text, OFFICIAL_REPORT_BYTES));
  const worker = timed(job);
  console.log(`report ${largest.report} (${largest.size} bytes)`);
  console.log(`safe parse alone: ${parse.toFixed(1)} ms (median of ${RUNS})`);
  console.log(`worker's job: ${worker.toFixed(1)} ms = ${(worker / parse).toFixed(2)} x the parse`);
  console.log(`share of the 30 s limit: ${((worker / 30000) * 100).toFixed(2)} %`);

  await inChromiumWorker("the largest report", { invoice: slim, isPdf: false, result }, parse);

  // The worst a report within the reader's limits can ask of the merge: close to 150,000
  // nodes and 32 MiB, nearly all of them messages with long texts.
  const message = `<rep:message code="BR-CO-10" level="error" xpathLocation="/Q{urn:x}Invoice[1]">[BR-CO-10]-Sum of Invoice line net amount (BT-106) = Σ Invoice line net amount (BT-131). ${"x".repeat(300)}</rep:message>`;
  const crowded = text
    .replace(
      /<rep:assessment>[\s\S]*<\/rep:assessment>/,
      "<rep:assessment><rep:reject/></rep:assessment>",
    )
    .replace(/(<rep:validationStepResult id="val-sch\.1"[^>]*>)/, `$1${message.repeat(62000)}`);
  const heavy = kositResult(crowded, invoice.format);
  const start = performance.now();
  const reply = answerValidationRequest(
    structuredClone({ invoice: slim, isPdf: false, result: heavy }),
  );
  structuredClone(reply);
  const elapsed = performance.now() - start;
  const findings = "report" in reply ? reply.report.messages.length : 0;
  console.log(
    `near the limits (${crowded.length} characters, ${findings} findings): ${elapsed.toFixed(0)} ms = ${(elapsed / parse).toFixed(1)} x the parse of the largest report; ${((elapsed / 30000) * 100).toFixed(1)} % of the limit`,
  );
  await inChromiumWorker("near the limits", { invoice: slim, isPdf: false, result: heavy }, parse);
}

/**
 * The same job in the built validation worker in chromium, from posting the request to its
 * reply: worker start, module load, both copies and the merge. Needs `make web-build`.
 */
async function inChromiumWorker(label: string, request: unknown, parse: number): Promise<void> {
  const assets = join(distDir, "assets");
  const script = existsSync(assets)
    ? readdirSync(assets).find((name) => /^validation\.worker-.*\.js$/.test(name))
    : undefined;
  if (script === undefined) {
    console.log(`${label} in a chromium worker: skipped, no built front end (make web-build)`);
    return;
  }
  const server = await serveDist();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/index.html`);
    // A text, not a function: the bench's compiler would add helpers the page lacks.
    const measure = `async ({ url, request, runs }) => {
      const measured = [];
      for (let i = 0; i < runs; i++) {
        measured.push(await new Promise((resolve, reject) => {
          const start = performance.now();
          const worker = new Worker(url, { type: "module" });
          worker.addEventListener("message", (event) => {
            worker.terminate();
            if ("report" in event.data) resolve(performance.now() - start);
            else reject(new Error("refused"));
          });
          worker.addEventListener("error", () => reject(new Error("worker failed")));
          worker.postMessage(request);
        }));
      }
      return measured;
    }`;
    const times = await page.evaluate<number[]>(
      `(${measure})(${JSON.stringify({ url: `./assets/${script}`, request, runs: RUNS + WARM_UPS })})`,
    );
    const worker = median(times.slice(WARM_UPS));
    console.log(
      `${label} in a chromium worker, request to reply: ${worker.toFixed(1)} ms = ${(worker / parse).toFixed(2)} x the parse in Node; ${((worker / 30000) * 100).toFixed(2)} % of the limit`,
    );
  } finally {
    await browser.close();
    await server.close();
  }
}
