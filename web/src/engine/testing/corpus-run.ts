import { appendFileSync, existsSync, readFileSync, rmSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";
import type { Reporter, TestModule } from "vitest/node";
import { corpusRequired, locateCorpus, skipNotice } from "./corpus-lookup.ts";

/**
 * Global set-up of every test layer: where the corpus is required (CI), its absence
 * fails the run before any test starts.
 */
export function setup(): void {
  const location = locateCorpus();
  if ("missing" in location && corpusRequired()) {
    throw new Error(`${location.missing} (Required under CI=true or RAVELIN_REQUIRE_CORPUS=1.)`);
  }
}

/** The suites, and single tests outside them, skipped for want of the corpus. */
function skippedForCorpus(modules: ReadonlyArray<TestModule>): number {
  let count = 0;
  for (const module of modules) {
    for (const suite of module.children.allSuites()) {
      if (suite.meta().needsCorpus === true) ++count;
    }
    for (const test of module.children.allTests("skipped")) {
      if (test.meta().needsCorpus === true) ++count;
    }
  }
  return count;
}

/**
 * Counts what was skipped for want of the corpus. `make test` collects the counts of
 * all layers in the file named by RAVELIN_CORPUS_TALLY and prints one notice at the
 * end; a layer run on its own prints its notice itself.
 */
export class CorpusNoticeReporter implements Reporter {
  onTestRunEnd(modules: ReadonlyArray<TestModule>): void {
    const count = skippedForCorpus(modules);
    if (count === 0) return;
    const tally = process.env.RAVELIN_CORPUS_TALLY;
    if (tally) appendFileSync(tally, `${count}\n`);
    else process.stdout.write(`\n${skipNotice(count)}\n`);
  }
}

/** The notice of a whole `make test`: the sum of the counts in the tally file. */
export function printTally(tally: string): void {
  if (!existsSync(tally)) return;
  const count = readFileSync(tally, "utf8")
    .split("\n")
    .filter((line) => line !== "")
    .reduce((sum, line) => sum + Number(line), 0);
  rmSync(tally);
  if (count > 0) process.stdout.write(`\n${skipNotice(count)}\n`);
}

// node corpus-run.ts --check   fails when the corpus is required but missing
// node corpus-run.ts <tally>   prints the notice of a whole run
if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href && process.argv[2]) {
  if (process.argv[2] === "--check") {
    try {
      setup();
    } catch (error) {
      process.stderr.write(`${(error as Error).message}\n`);
      process.exitCode = 1;
    }
  } else printTally(process.argv[2]);
}

/** This module as the test layers' global set-up. */
export const corpusRun = fileURLToPath(import.meta.url);
