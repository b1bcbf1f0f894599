import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = fileURLToPath(new URL("../../../", import.meta.url));

/**
 * The shared test corpus beside the repository. A linked worktree lies elsewhere, so
 * fall back to the corpus beside the main checkout that git knows of.
 */
function findTestdata(): string {
  const beside = join(repoRoot, "..", "shared", "testdata");
  if (existsSync(beside)) return beside;
  try {
    const commonDir = execFileSync(
      "git",
      [
        "-C",
        repoRoot,
        "rev-parse",
        "--path-format=absolute",
        "--git-common-dir",
      ],
      { encoding: "utf8" },
    ).trim();
    const mainCheckout = join(dirname(commonDir), "..", "shared", "testdata");
    if (existsSync(mainCheckout)) return mainCheckout;
  } catch {
    // not a git checkout: keep the default below
  }
  return beside;
}

export const testdataDir = findTestdata();
