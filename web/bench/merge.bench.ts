// The validation worker's whole job on the largest KoSIT report of the corpus: the copy of
// the request, the fresh local report, the merge and the copy of the reply; against the
// safe parse of the same report text alone, measured in the same run.
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { kositResult } from "../scripts/merge";
import { importFile } from "../src/engine/import-file";
import { parseXmlSafely } from "../src/engine/xml";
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
}
