// View PDF rendering of a 1,000-line invoice (a real corpus invoice grown to that
// size), against the 20-line invoice it was grown from. The first rendering of the
// process also loads the PDF writer and its table plug-in, as the first click does.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { parseInvoice } from "../src/engine/worker";
import { corpusDir, hasCorpus } from "../src/engine/testing/corpus";
import { bytesToBase64 } from "../src/engine/shared";
import { LONG_SOURCE, longInvoiceXml } from "../src/app/print/testing/long-invoice";
import { buildViewPdf } from "../src/app/print/viewPdf";
import { packagedFiles } from "../scripts/page-plugin";
import { pdfPages, pdfSource } from "../src/app/print/testing/pdf-text";

const RUNS = 5;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function timed<T>(work: () => Promise<T>): Promise<[number, T]> {
  const start = performance.now();
  const result = await work();
  return [performance.now() - start, result];
}

export async function run(): Promise<void> {
  if (!hasCorpus) {
    console.log("skipped: the shared test corpus is missing");
    return;
  }
  const font = packagedFiles.find((file) => file.fileName === "fonts/NotoSans-Regular.ttf")!;
  const fontBytes = new Uint8Array(readFileSync(font.source()));
  const long = parseInvoice(new TextEncoder().encode(longInvoiceXml(1000)));
  const source = parseInvoice(new Uint8Array(readFileSync(join(corpusDir, LONG_SOURCE))));

  const [convert, base64] = await timed(async () => bytesToBase64(fontBytes));
  const [first, firstPdf] = await timed(() => buildViewPdf(long, base64));
  const renders: number[] = [];
  let bytes = firstPdf.length;
  for (let i = 0; i < RUNS; i++) {
    const [ms, pdf] = await timed(() => buildViewPdf(long, base64));
    renders.push(ms);
    bytes = pdf.length;
  }
  const small: number[] = [];
  for (let i = 0; i < RUNS; i++) small.push((await timed(() => buildViewPdf(source, base64)))[0]);

  // Deflated streams and the writer's glyph subset against the same PDF written plain.
  const plain = await buildViewPdf(long, base64, undefined, { compress: false });
  const sameText = pdfPages(firstPdf).join("\f") === pdfPages(plain).join("\f");
  const fontProgram = Number(/\/Length1 (\d+)/.exec(pdfSource(firstPdf).source)?.[1]);

  const warm = median(renders);
  const baseline = median(small);
  console.log(
    `font to Base64 (${fontBytes.length} bytes, 8192 at a time): ${convert.toFixed(1)} ms`,
  );
  console.log(
    `first rendering, 1,000 lines, with the writer and plug-in loads: ${first.toFixed(0)} ms`,
  );
  console.log(`rendering, 1,000 lines (median of ${RUNS}): ${warm.toFixed(0)} ms, ${bytes} bytes`);
  console.log(`rendering, 20 lines (median of ${RUNS}, baseline): ${baseline.toFixed(1)} ms`);
  console.log(
    `size, 1,000 lines: ${bytes} bytes deflated, ${plain.length} bytes plain (ratio ${(bytes / plain.length).toFixed(3)}); text the same (pdftotext): ${sameText ? "yes" : "NO"}`,
  );
  console.log(
    `embedded font program: ${fontProgram} of ${fontBytes.length} bytes (ratio ${(fontProgram / fontBytes.length).toFixed(3)})`,
  );
  console.log(
    `ratios: 1,000 lines / 20 lines ${(warm / baseline).toFixed(1)}, first / later ${(first / warm).toFixed(2)}`,
  );
}
