import { existsSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

/**
 * Where the shared test corpus is, for every test layer: the folder named by
 * RAVELIN_CORPUS, else the nearest `shared/testdata` above the repository (a worktree
 * may sit deeper). The corpus is not part of the repository, so a fresh clone has none;
 * RAVELIN_CORPUS=none hides one that is there, so that a run sees what a fresh clone sees.
 */
export type CorpusLocation = { dir: string } | { missing: string };

const HOW_TO_SUPPLY =
  "Set RAVELIN_CORPUS to the corpus folder (the one holding SOURCES.md) " +
  "or place it as shared/testdata beside the repository.";

/** The value of RAVELIN_CORPUS that means "no corpus": its suites skip, even under CI. */
export const CORPUS_HIDDEN = "none";

const hasSources = (dir: string) => existsSync(join(dir, "SOURCES.md"));

export function locateCorpus(
  env: NodeJS.ProcessEnv = process.env,
  start = fileURLToPath(new URL("../../../../", import.meta.url)),
): CorpusLocation {
  const named = env.RAVELIN_CORPUS;
  if (named === CORPUS_HIDDEN)
    return { missing: "RAVELIN_CORPUS=none hides the shared test corpus." };
  if (named !== undefined && named !== "") {
    const dir = resolve(named);
    // A folder named on purpose but wrong is a mistake, not a reason to skip.
    if (!hasSources(dir))
      throw new Error(`RAVELIN_CORPUS names ${dir}, which holds no SOURCES.md.`);
    return { dir: dir + "/" };
  }
  for (let dir = start; ; dir = dirname(dir)) {
    const candidate = join(dir, "..", "shared", "testdata");
    if (hasSources(candidate)) return { dir: resolve(candidate) + "/" };
    if (dirname(dir) === dir) break;
  }
  return { missing: `The shared test corpus was not found. ${HOW_TO_SUPPLY}` };
}

/**
 * CI must never pass by skipping: there, and on request, a missing corpus is a failure.
 * Only a corpus hidden on purpose (RAVELIN_CORPUS=none) is no failure.
 */
export function corpusRequired(env: NodeJS.ProcessEnv = process.env): boolean {
  if (env.RAVELIN_CORPUS === CORPUS_HIDDEN) return false;
  return env.CI === "true" || env.CI === "1" || env.RAVELIN_REQUIRE_CORPUS === "1";
}

/** The one notice of a run that skipped suites for want of the corpus. */
export function skipNotice(skipped: number, env: NodeJS.ProcessEnv = process.env): string {
  const what = `skipped ${skipped} test suite${skipped === 1 ? "" : "s"} (or single tests) that need it.`;
  if (env.RAVELIN_CORPUS === CORPUS_HIDDEN)
    return `Shared test corpus hidden (RAVELIN_CORPUS=none): ${what}`;
  return `Shared test corpus not found: ${what} ${HOW_TO_SUPPLY}`;
}

const location = locateCorpus();

/** Whether the shared test corpus is there; without it, its suites are skipped. */
export const hasCorpus = "dir" in location;

/** The shared test corpus folder, ending with "/"; empty when there is none. */
export const corpusDir = "dir" in location ? location.dir : "";

/** Why there is no corpus, for the few users outside a test suite (benchmarks). */
export function requireCorpus(): string {
  if ("missing" in location) throw new Error(location.missing);
  return location.dir;
}

export interface CorpusEntry {
  /** Folder and file name below the corpus, e.g. "en16931/ubl-examples/ubl-tc434-example1.xml". */
  path: string;
  /** What the source says of the file (valid, known-invalid, positive test instance, …). */
  note: string;
}

// Corpus XML files that are no invoice: validator reports, report and code samples,
// schemas and the validator configuration's scenario list.
const NOT_AN_INVOICE =
  /^(real KoSIT Prüftool report|report sample|code block|schema|the scenario list)/;

/** The corpus's XML files that are meant as invoices (valid or not). */
export function corpusInvoiceXml(): string[] {
  return corpusEntries()
    .filter((entry) => /\.xml$/i.test(entry.path) && !NOT_AN_INVOICE.test(entry.note))
    .map((entry) => entry.path);
}

/**
 * The file table of SOURCES.md: folder, file, repository, path, commit, licence, note,
 * bytes. Empty without a corpus, so that tables built from it at load time stay empty.
 */
export function corpusEntries(): CorpusEntry[] {
  if (!hasCorpus) return [];
  const rows = readFileSync(`${corpusDir}SOURCES.md`, "utf8")
    .split("\n")
    .map((line) => line.split("|").map((cell) => cell.trim()))
    .filter((cells) => cells.length === 10 && cells[2] !== "file" && !cells[1]?.startsWith("-"));
  return rows.map((cells) => ({ path: `${cells[1]}/${cells[2]}`, note: cells[7] ?? "" }));
}
