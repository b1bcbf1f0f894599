import { readFileSync } from "node:fs";
import { describe, it } from "vitest";
import { locateCorpus } from "./corpus-lookup";

declare module "vitest" {
  interface TaskMeta {
    /** A suite or test skipped because the shared test corpus is missing. */
    needsCorpus?: boolean;
  }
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

/**
 * A suite that reads the shared test corpus: run as usual when the corpus is there,
 * otherwise skipped without running its body (which reads the corpus) and counted for
 * the run's notice.
 */
export function describeCorpus(name: string, body: () => void): void {
  if (hasCorpus) {
    describe(name, body);
    return;
  }
  describe.skip(name, { meta: { needsCorpus: true } }, () => {
    it("needs the shared test corpus", () => {});
  });
}

/** A single test that reads the corpus, among tests of the project's own fixtures. */
export function itCorpus(name: string, body: () => unknown): void {
  if (hasCorpus) it(name, body);
  else it.skip(name, { meta: { needsCorpus: true } }, body);
}

export interface CorpusEntry {
  /** Folder and file name below the corpus, e.g. "en16931/ubl-examples/ubl-tc434-example1.xml". */
  path: string;
  /** What the source says of the file (valid, known-invalid, positive test instance, …). */
  note: string;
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
