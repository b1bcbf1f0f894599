import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

/**
 * The shared test corpus sits beside the repository (a worktree may sit deeper), so
 * the nearest `shared/testdata` above the repository root is taken. Ends with "/".
 */
export function findCorpus(
  start = fileURLToPath(new URL("../../../../", import.meta.url)),
): string {
  let dir = start;
  for (;;) {
    const candidate = join(dir, "..", "shared", "testdata");
    if (existsSync(join(candidate, "SOURCES.md"))) return candidate + "/";
    if (dirname(dir) === dir) throw new Error("shared/testdata not found beside the repository");
    dir = dirname(dir);
  }
}

export const corpusDir = findCorpus();

export interface CorpusEntry {
  /** Folder and file name below the corpus, e.g. "en16931/ubl-examples/ubl-tc434-example1.xml". */
  path: string;
  /** What the source says of the file (valid, known-invalid, positive test instance, …). */
  note: string;
}

/** The file table of SOURCES.md: folder, file, repository, path, commit, licence, note, bytes. */
export function corpusEntries(): CorpusEntry[] {
  const rows = readFileSync(`${corpusDir}SOURCES.md`, "utf8")
    .split("\n")
    .map((line) => line.split("|").map((cell) => cell.trim()))
    .filter((cells) => cells.length === 10 && cells[2] !== "file" && !cells[1]?.startsWith("-"));
  return rows.map((cells) => ({ path: `${cells[1]}/${cells[2]}`, note: cells[7] ?? "" }));
}
