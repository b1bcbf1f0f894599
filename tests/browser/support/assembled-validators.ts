// `make validators` run on the released KoSIT configuration (made from the
// corpus by tests/released-kosit-archives.sh), for the labels it writes.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { repoRoot, testdataDir } from "./testdata";

export const RULESET_SETS = ["xrechnung", "en16931"] as const;
export type RulesetSet = (typeof RULESET_SETS)[number];

/** Assembles the validator folder "assembled" below `work`; returns its path. */
export function assembleReleasedValidators(work: string): string {
  const archives = join(work, "archives");
  const assembled = join(work, "assembled");
  execFileSync(join(repoRoot, "tests/released-kosit-archives.sh"), [
    testdataDir,
    archives,
  ]);
  execFileSync(
    join(repoRoot, "tools/assemble-validators.sh"),
    [
      assembled,
      join(archives, "validator-1.6.3.zip"),
      join(archives, "xrechnung-3.0.2-configuration.zip"),
    ],
    { stdio: "ignore" },
  );
  return assembled;
}

/** The label file of a scenario set of an assembled folder. */
export const rulesetFile = (folder: string, set: RulesetSet): string =>
  join(folder, set, "ruleset.txt");

/** The label the host reads from that file: its one line. */
export const rulesetLabel = (folder: string, set: RulesetSet): string =>
  readFileSync(rulesetFile(folder, set), "utf8").replace(/\n$/, "");
