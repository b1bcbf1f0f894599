// Merges the KoSIT reports of an index into the local reports of their input invoices,
// as the validation worker would, and prints one JSON line per row:
//   npm --prefix web run -s merge -- INDEX.tsv BASE_DIR
// Each row of the tab-separated index names a report file (relative to the index's
// folder), its input invoice (relative to BASE_DIR) and the scenario set; a first row
// beginning with "report" is the header.
import { readFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { initialReport } from "../src/engine/worker";
import { mergeOfficialReport } from "../src/validation/worker";
import { kositResult } from "../src/validation/testing/reports";
import { importBytes, nodeExtractPdf } from "./corpus";

export interface IndexRow {
  report: string;
  input: string;
  scenarioSet: string;
}

/** The rows of an index; blank lines and the header are skipped. */
export function readIndex(text: string): IndexRow[] {
  return text
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "")
    .map((line) => line.split("\t"))
    .filter((cells, index) => !(index === 0 && cells[0] === "report"))
    .map(([report = "", input = "", scenarioSet = ""]) => ({ report, input, scenarioSet }));
}

export interface MergedFinding {
  id: string;
  severity: string;
  step: string;
  field?: string;
  location?: string;
}

export type MergeLine = { input: string; report: string } & (
  | {
      status: string;
      steps: Record<string, string>;
      findings: MergedFinding[];
    }
  | { error: string }
);

/** One row: the input imported, its local report built and the report merged into it. */
export async function mergeRow(
  row: IndexRow,
  indexDir: string,
  baseDir: string,
): Promise<MergeLine> {
  const head = { input: row.input, report: row.report };
  const inputPath = join(baseDir, row.input);
  const document = await importBytes(inputPath, await readFile(inputPath), nodeExtractPdf);
  const { invoice } = document;
  if (invoice === undefined)
    return { ...head, error: document.error ?? "Keine Rechnung gefunden." };
  const isPdf = document.pdf !== undefined;
  const text = await readFile(join(indexDir, row.report), "utf8");
  try {
    const merged = mergeOfficialReport(
      initialReport(invoice, undefined, isPdf),
      kositResult(text, invoice.format),
      invoice,
      isPdf,
    );
    return {
      ...head,
      status: merged.status,
      steps: Object.fromEntries(merged.steps.map((step) => [step.id, step.status])),
      findings: merged.messages.map(({ id, severity, step, field, location }) => ({
        id,
        severity,
        step,
        ...(field !== undefined ? { field } : {}),
        ...(location !== undefined ? { location } : {}),
      })),
    };
  } catch (failure) {
    return { ...head, error: failure instanceof Error ? failure.message : String(failure) };
  }
}

/** Every row of the index file, in its order. */
export async function* mergeIndex(indexPath: string, baseDir: string): AsyncGenerator<MergeLine> {
  const rows = readIndex(await readFile(indexPath, "utf8"));
  for (const row of rows) yield await mergeRow(row, dirname(indexPath), baseDir);
}

async function main(args: readonly string[]): Promise<void> {
  const [indexPath, baseDir] = args;
  if (indexPath === undefined || baseDir === undefined || args.length !== 2) {
    process.stderr.write("usage: npm --prefix web run -s merge -- INDEX.tsv BASE_DIR\n");
    process.exitCode = 2;
    return;
  }
  // npm runs scripts in web/; the paths are named from where it was called.
  const from = process.env.INIT_CWD ?? process.cwd();
  for await (const line of mergeIndex(resolve(from, indexPath), resolve(from, baseDir))) {
    process.stdout.write(`${JSON.stringify(line)}\n`);
  }
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  await main(process.argv.slice(2));
}
