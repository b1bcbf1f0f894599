// Runs every file below the given folders through the import, the PDF extraction
// included, and prints one JSON line per file:
//   npm --prefix web run -s corpus -- DIR...
import { constants, type Stats } from "node:fs";
import { lstat, open, readdir, stat } from "node:fs/promises";
import { basename, join } from "node:path";
import { pathToFileURL } from "node:url";
import {
  type ImportedDocument,
  startDocument,
  isPdf,
  Limits,
  flattenLines,
  type PdfExtraction,
} from "../src/engine/shared";
import { importFile } from "../src/engine/worker";
import { extractionFailedDocument, type ExtractPdf } from "../src/engine/ui";
import {
  EXTRACTION_OPTIONS,
  oversizedFailure,
  pdfjsFailure,
  readPdfDocument,
} from "../src/engine/ui/pdf-read";
import { findOversizedStream } from "../src/engine/ui/pdf-bound/bound";

type NodePdfjs = typeof import("pdfjs-dist/legacy/build/pdf.mjs");
let nodePdfjs: Promise<NodePdfjs> | undefined;
const PDFJS_WORKER: string = "pdfjs-dist/legacy/build/pdf.worker.mjs";

/**
 * pdf.js for Node: the legacy build (Node 22 lacks what the browser build needs),
 * parsing on this thread through its fake worker, fed with the worker module itself.
 */
function loadNodePdfjs(): Promise<NodePdfjs> {
  nodePdfjs ??= (async () => {
    // The worker module ships without type declarations.
    const worker: unknown = await import(PDFJS_WORKER);
    (globalThis as { pdfjsWorker?: unknown }).pdfjsWorker = worker;
    return import("pdfjs-dist/legacy/build/pdf.mjs");
  })();
  return nodePdfjs;
}

/**
 * The PDF extraction outside the browser: the same stream bound and reading rules,
 * pdf.js on this thread.
 */
export async function nodeExtractPdf(
  bytes: Uint8Array,
  signal: AbortSignal,
): Promise<PdfExtraction> {
  const { getDocument, VerbosityLevel } = await loadNodePdfjs();
  if (signal.aborted) throw new DOMException("Abgebrochen", "AbortError");
  const refused = oversizedFailure(await findOversizedStream(bytes));
  if (refused) throw refused;
  const task = getDocument({
    data: bytes.slice(),
    useSystemFonts: false,
    enableXfa: false,
    // Its warnings would go to standard output, between the result lines.
    verbosity: VerbosityLevel.ERRORS,
    ...EXTRACTION_OPTIONS,
  });
  const abort = () => void task.destroy();
  signal.addEventListener("abort", abort, { once: true });
  try {
    return await task.promise.then(readPdfDocument);
  } catch (failure) {
    throw pdfjsFailure(failure);
  } finally {
    signal.removeEventListener("abort", abort);
    await task.destroy();
  }
}

export type CorpusItem =
  { path: string; document: ImportedDocument } | { path: string; skipped: string };

/** What a folder entry is when it is no regular file; links are not followed. */
function kindOf(stats: Stats): string {
  if (stats.isSymbolicLink()) return "symbolic link";
  if (stats.isFIFO()) return "FIFO";
  if (stats.isSocket()) return "socket";
  if (stats.isCharacterDevice()) return "character device";
  if (stats.isBlockDevice()) return "block device";
  return "special file";
}

/**
 * Reads a regular file, at most one byte past the file limit (the import refuses the
 * rest anyway). Opened without following links and without blocking, then checked
 * again on the open handle, so an entry swapped for a FIFO is never waited on.
 */
async function readRegularFile(path: string): Promise<Uint8Array | string> {
  const handle = await open(path, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
  try {
    const stats = await handle.stat();
    if (!stats.isFile()) return `not a regular file: ${kindOf(stats)}`;
    const buffer = new Uint8Array(Math.min(stats.size, Limits.fileBytes) + 1);
    let length = 0;
    while (length < buffer.length) {
      const { bytesRead } = await handle.read(buffer, length, buffer.length - length);
      if (bytesRead === 0) break;
      length += bytesRead;
    }
    return buffer.subarray(0, length);
  } finally {
    await handle.close();
  }
}

/** A file found below the roots, or why an entry is not read. */
type Found = { path: string; skipped?: string };

function reason(failure: unknown): string {
  const code = (failure as { code?: unknown } | null)?.code;
  return `cannot be read: ${typeof code === "string" ? code : String(failure)}`;
}

async function* walk(path: string, stats: Stats): AsyncGenerator<Found> {
  if (stats.isFile()) {
    yield { path };
    return;
  }
  if (!stats.isDirectory()) {
    yield { path, skipped: `not a regular file: ${kindOf(stats)}` };
    return;
  }
  let names: string[];
  try {
    names = (await readdir(path)).sort();
  } catch (failure) {
    yield { path, skipped: reason(failure) };
    return;
  }
  for (const name of names) {
    const child = join(path, name);
    let stats: Stats;
    try {
      stats = await lstat(child);
    } catch (failure) {
      yield { path: child, skipped: reason(failure) };
      continue;
    }
    yield* walk(child, stats);
  }
}

/**
 * Imports every regular file below the given paths, in name order, exactly the way a
 * worker would: a PDF is extracted first and its extraction handed to the import.
 * Everything else (links, FIFOs, sockets, devices) is reported, never opened.
 */
export async function* importTree(
  paths: readonly string[],
  extractPdf: ExtractPdf,
): AsyncGenerator<CorpusItem> {
  for (const root of paths) {
    // A folder named on the command line may itself be a link; below it none is followed.
    let stats: Stats;
    try {
      stats = await stat(root);
    } catch (failure) {
      yield { path: root, skipped: reason(failure) };
      continue;
    }
    for await (const found of walk(root, stats)) {
      if (found.skipped !== undefined) {
        yield { path: found.path, skipped: found.skipped };
        continue;
      }
      let content: Uint8Array | string;
      try {
        content = await readRegularFile(found.path);
      } catch (failure) {
        content = reason(failure);
      }
      if (typeof content === "string") {
        yield { path: found.path, skipped: content };
        continue;
      }
      yield { path: found.path, document: await importBytes(found.path, content, extractPdf) };
    }
  }
}

/** The import of one file with the extraction in front of it, as the UI thread runs it. */
export async function importBytes(
  path: string,
  bytes: Uint8Array,
  extractPdf: ExtractPdf,
): Promise<ImportedDocument> {
  const name = basename(path);
  if (!isPdf(bytes)) return importFile(name, bytes);
  const start = startDocument();
  let extracted: PdfExtraction;
  try {
    extracted = await extractPdf(bytes, new AbortController().signal);
  } catch (failure) {
    return extractionFailedDocument(start, name, bytes, failure);
  }
  return importFile(name, bytes, () => extracted);
}

/** The printed line of one item: its result in a few values that can be compared. */
export function corpusLine(item: CorpusItem): Record<string, unknown> {
  if ("skipped" in item) return { path: item.path, skipped: item.skipped };
  const { document } = item;
  if (document.error !== undefined) return { path: item.path, error: document.error };
  const invoice = document.invoice;
  const ids = (severity: string) =>
    document.report.messages
      .filter((finding) => finding.severity === severity)
      .map((finding) => finding.id);
  return {
    path: item.path,
    format: invoice?.format ?? null,
    profile: invoice?.profile ?? null,
    id: invoice?.id ?? null,
    issueDate: invoice?.issueDate ?? null,
    currency: invoice?.currency ?? null,
    payable: invoice?.totals.due ?? null,
    lines: invoice ? flattenLines(invoice.lines).length : 0,
    attachments: document.attachments.map((attachment) =>
      attachment.blocked === undefined
        ? { name: attachment.name }
        : { name: attachment.name, blocked: attachment.blocked },
    ),
    errors: ids("error"),
    warnings: ids("warning"),
  };
}

async function main(paths: readonly string[]): Promise<void> {
  if (paths.length === 0) {
    process.stderr.write("usage: npm --prefix web run -s corpus -- DIR...\n");
    process.exitCode = 2;
    return;
  }
  // npm runs scripts in web/; the folders are named from where it was called.
  process.chdir(process.env.INIT_CWD ?? process.cwd());
  for await (const item of importTree(paths, nodeExtractPdf)) {
    process.stdout.write(`${JSON.stringify(corpusLine(item))}\n`);
  }
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  await main(process.argv.slice(2));
}
