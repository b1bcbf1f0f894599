import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

/**
 * The shared test corpus sits beside the repository (a worktree may sit one level
 * deeper), so the nearest `shared/testdata` above the repository root is taken.
 */
function findCorpus(): string {
  let dir = fileURLToPath(new URL("../../../../", import.meta.url));
  for (;;) {
    const candidate = join(dir, "..", "shared", "testdata");
    if (existsSync(join(candidate, "SOURCES.md"))) return candidate;
    if (dirname(dir) === dir) throw new Error("shared/testdata not found beside the repository");
    dir = dirname(dir);
  }
}

export const testdataDir = findCorpus();

export function testdataPath(...parts: string[]): string {
  return join(testdataDir, ...parts);
}

export function readTestdata(...parts: string[]): Uint8Array {
  return new Uint8Array(readFileSync(testdataPath(...parts)));
}

export function readTestdataText(...parts: string[]): string {
  return readFileSync(testdataPath(...parts), "utf8");
}
