import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

/**
 * Where the shared test corpus is, for every test layer: the folder named by
 * RAVELIN_CORPUS, else the nearest `shared/testdata` above the repository (a worktree
 * may sit deeper). The corpus is not part of the repository, so a fresh clone has none.
 */
export type CorpusLocation = { dir: string } | { missing: string };

const HOW_TO_SUPPLY =
  "Set RAVELIN_CORPUS to the corpus folder (the one holding SOURCES.md) " +
  "or place it as shared/testdata beside the repository.";

const hasSources = (dir: string) => existsSync(join(dir, "SOURCES.md"));

export function locateCorpus(
  env: NodeJS.ProcessEnv = process.env,
  start = fileURLToPath(new URL("../../../../", import.meta.url)),
): CorpusLocation {
  const named = env.RAVELIN_CORPUS;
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

/** CI must never pass by skipping: there, and on request, a missing corpus is a failure. */
export function corpusRequired(env: NodeJS.ProcessEnv = process.env): boolean {
  return env.CI === "true" || env.CI === "1" || env.RAVELIN_REQUIRE_CORPUS === "1";
}

/** The one notice of a run that skipped suites for want of the corpus. */
export function skipNotice(skipped: number): string {
  return (
    `Shared test corpus not found: skipped ${skipped} test suite${skipped === 1 ? "" : "s"} ` +
    `(or single tests) that need it. ${HOW_TO_SUPPLY}`
  );
}
