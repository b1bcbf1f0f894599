import { afterAll, describe, expect, it } from "vitest";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { corpusRequired, locateCorpus, skipNotice } from "./corpus-lookup";
import { corpusUsers, hostSuitePattern, ownCorpusPaths } from "./corpus-users";

describe("RAVELIN_CORPUS=none", () => {
  it("hides the corpus and is no failure under CI, where a missing corpus is one", () => {
    expect(locateCorpus({ RAVELIN_CORPUS: "none" })).toHaveProperty("missing");
    expect(corpusRequired({ RAVELIN_CORPUS: "none", CI: "true" })).toBe(false);
    expect(corpusRequired({ CI: "true" })).toBe(true);
    expect(corpusRequired({ RAVELIN_REQUIRE_CORPUS: "1" })).toBe(true);
    expect(corpusRequired({})).toBe(false);
  });

  it("says so in the notice", () => {
    expect(skipNotice(2, { RAVELIN_CORPUS: "none" })).toBe(
      "Shared test corpus hidden (RAVELIN_CORPUS=none): skipped 2 test suites (or single tests) that need it.",
    );
    expect(skipNotice(1, {})).toMatch(/^Shared test corpus not found: skipped 1 test suite \(/);
  });
});

describe("the test files that can read the corpus", () => {
  const root = mkdtempSync(join(tmpdir(), "corpus-users-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  const files: Record<string, string> = {
    "web/src/engine/testing/corpus-lookup.ts": "export const corpusDir = '';",
    "web/src/engine/testing/corpus.ts": 'export { corpusDir } from "./corpus-lookup";',
    "web/src/a/direct.test.ts": 'import { corpusDir } from "../engine/testing/corpus";',
    "web/src/a/helper.ts":
      'import "./cycle";\nexport { corpusDir } from "../engine/testing/corpus.ts";',
    "web/src/a/cycle.ts": 'import "./helper";',
    "web/src/a/through-helper.test.tsx": 'const m = await import("./helper");',
    "web/src/a/own.test.ts": 'import "./cycle-free";\nimport { x } from "vitest";',
    "web/src/a/cycle-free.ts": "export const y = 1;",
    "tests/desktop/named.spec.ts": 'const program = "ravelin_validator_standin";',
    "tests/desktop/plain.spec.ts": 'import "./support/x";',
    "tests/desktop/support/x.ts": "",
    "tests/validator_standin/standin.cpp": '#include "corpus_dir.h"',
    "tests/host/corpus_dir.h": "",
    "tests/host/corpus.h": '#include "corpus_dir.h"',
    "tests/host/reads_test.cpp":
      '#include "corpus.h"\nTEST(ReadsTest, A) {}\nTEST_F(ReadsFixture, B) {}\nTEST_P(ReadsTable, C) {}',
    "tests/host/support.h": "// runs RAVELIN_VALIDATOR_STANDIN",
    "tests/host/standin_test.cpp": '#include "support.h"\nTEST(StandInTest, A) {}',
    "tests/host/other_test.cpp": '#include "main/other.h"\nTEST(OtherTest, A) {}',
    "tests/browser/own-path.spec.ts": 'const dir = "../../shared/testdata";',
    "bench/host_bench.cpp": "const char* dir = RAVELIN_TESTDATA_DIR;",
  };
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }

  it.each([
    ["unit", ["web/src/a/direct.test.ts", "web/src/a/through-helper.test.tsx"]],
    ["desktop", ["tests/desktop/named.spec.ts"]],
    ["host", ["tests/host/reads_test.cpp", "tests/host/standin_test.cpp"]],
  ] as const)("of the %s layer are those whose imports reach the lookup", (layer, expected) => {
    expect(corpusUsers(layer, root)).toEqual(expected);
  });

  it("give ctest the pattern of their suites, parameterised ones too", () => {
    const pattern = new RegExp(hostSuitePattern(corpusUsers("host", root), root));
    expect(
      ["ReadsTest.A", "ReadsFixture.B", "Rows/ReadsTable.C/0", "StandInTest.A"].filter((name) =>
        pattern.test(name),
      ),
    ).toHaveLength(4);
    expect(pattern.test("OtherTest.A")).toBe(false);
    expect(pattern.test("NotReadsTest.A")).toBe(false);
  });

  it("must not name the corpus folder themselves", () => {
    expect(ownCorpusPaths(root).sort()).toEqual([
      "bench/host_bench.cpp",
      "tests/browser/own-path.spec.ts",
    ]);
  });

  it("in this repository include the tests that read it", () => {
    expect(corpusUsers("unit")).toContain("web/src/engine/ui/pdf-streams.test.ts");
    expect(corpusUsers("unit")).toContain("web/src/app/print/viewPdf.test.ts");
    expect(corpusUsers("unit")).not.toContain("web/src/engine/ui/import-job.test.ts");
    expect(corpusUsers("desktop")).toContain("tests/desktop/validation.spec.ts");
    expect(ownCorpusPaths()).toEqual([]);
  });
});
