import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

/**
 * Which test files can read the shared test corpus: those whose imports (or includes),
 * followed through the repository's own files, reach the corpus lookup. CI runs them
 * once more with the corpus hidden (RAVELIN_CORPUS=none), so that one reading it
 * without a guard fails there and not first in a fresh clone.
 */

export const repoRoot = fileURLToPath(new URL("../../../../", import.meta.url));

export type Layer = "unit" | "browser" | "desktop" | "host";

const LAYERS: Record<Layer, { dir: string; test: RegExp }> = {
  unit: { dir: "web/src", test: /\.test\.tsx?$/ },
  browser: { dir: "tests/browser", test: /\.spec\.ts$/ },
  desktop: { dir: "tests/desktop", test: /\.spec\.ts$/ },
  host: { dir: "tests/host", test: /_test\.cpp$/ },
};

/** The only files that know where the corpus is; everything else asks them. */
const LOOKUPS = ["web/src/engine/testing/corpus-lookup.ts", "tests/host/corpus_dir.h"];

// The validators' stand-in is a program of its own that replays the corpus's reports;
// tests reach it by its name, not by an include.
const STANDIN = {
  name: /ravelin_validator_standin|RAVELIN_VALIDATOR_STANDIN/,
  source: "tests/validator_standin/standin.cpp",
};

const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)["'](\.{1,2}\/[^"']+)["']/gm;
const INCLUDE = /^\s*#\s*include\s+"([^"]+)"/gm;
// Where the test programs look for quoted includes besides their own folder (CMakeLists.txt).
const INCLUDE_DIRS = ["tests/host", "tests/update_server"];

function resolveImport(from: string, specifier: string): string | undefined {
  const base = resolve(dirname(from), specifier);
  const candidates = [
    base,
    `${base}.ts`,
    `${base}.tsx`,
    join(base, "index.ts"),
    join(base, "index.tsx"),
  ];
  return candidates.find((path) => existsSync(path) && statSync(path).isFile());
}

/** The repository files that `file` names directly: relative imports, quoted includes, the stand-in. */
function references(file: string, root: string): string[] {
  const text = readFileSync(file, "utf8");
  const found: string[] = [];
  if (/\.(cpp|h)$/.test(file)) {
    for (const [, header] of text.matchAll(INCLUDE)) {
      const path = [dirname(file), ...INCLUDE_DIRS.map((dir) => join(root, dir))]
        .map((dir) => resolve(dir, header!))
        .find((candidate) => existsSync(candidate));
      if (path) found.push(path);
    }
  } else {
    for (const [, specifier] of text.matchAll(IMPORT)) {
      const path = resolveImport(file, specifier!);
      if (path) found.push(path);
    }
  }
  if (STANDIN.name.test(text)) found.push(join(root, STANDIN.source));
  return found;
}

/** Whether `file`, or anything it reaches, is one of the corpus lookups. */
function reachesCorpus(
  file: string,
  root: string,
  lookups: ReadonlySet<string>,
  seen = new Set<string>(),
): boolean {
  if (lookups.has(file)) return true;
  if (seen.has(file)) return false;
  seen.add(file);
  return references(file, root).some((next) => reachesCorpus(next, root, lookups, seen));
}

function filesBelow(dir: string): string[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && !entry.parentPath.includes("node_modules"))
    .map((entry) => join(entry.parentPath, entry.name))
    .sort();
}

/** The test files of a layer that can read the corpus, relative to the repository. */
export function corpusUsers(layer: Layer, root = repoRoot): string[] {
  const { dir, test } = LAYERS[layer];
  const lookups = new Set(LOOKUPS.map((path) => join(root, path)));
  return filesBelow(join(root, dir))
    .filter((file) => test.test(file) && reachesCorpus(file, root, lookups))
    .map((file) => relative(root, file));
}

/** The GoogleTest suites of the host test files that can read the corpus, as a ctest pattern. */
export function hostSuitePattern(files: readonly string[], root = repoRoot): string {
  const suites = new Set<string>();
  for (const file of files) {
    const text = readFileSync(join(root, file), "utf8");
    for (const [, suite] of text.matchAll(/^\s*TEST(?:_F|_P)?\(\s*(\w+)\s*,/gm)) suites.add(suite!);
  }
  // Parameterised tests are named "Instance/Suite.Test/N".
  return `(^|/)(${[...suites].sort().join("|")})\\.`;
}

// A path to the corpus written out in a test would go around the lookup and its guard.
const OWN_PATH = /shared\/testdata|["']testdata["']|RAVELIN_TESTDATA_DIR/;
const OWN_PATH_ALLOWED = [
  ...LOOKUPS,
  "tests/host/corpus.h",
  "web/src/engine/testing/corpus-users.ts",
  "web/src/engine/testing/corpus-users.test.ts",
];
const TEST_CODE = ["web/src", "web/bench", "tests", "bench"];

/** Test and benchmark files that name the corpus's place themselves instead of asking the lookup. */
export function ownCorpusPaths(root = repoRoot): string[] {
  return TEST_CODE.flatMap((dir) => filesBelow(join(root, dir)))
    .filter((file) => /\.(tsx?|cpp|h|sh)$/.test(file))
    .map((file) => relative(root, file))
    .filter((file) => !OWN_PATH_ALLOWED.includes(file))
    .filter((file) => OWN_PATH.test(readFileSync(join(root, file), "utf8")));
}

// node corpus-users.ts unit|browser|desktop  prints the layer's files, one a line
// node corpus-users.ts host                  prints the ctest pattern of their suites
// node corpus-users.ts own-paths             prints files with a corpus path of their own; fails if any
if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const what = process.argv[2];
  if (what === "own-paths") {
    const files = ownCorpusPaths();
    for (const file of files)
      process.stderr.write(`${file}: names the corpus folder itself; use the corpus helpers\n`);
    process.exitCode = files.length === 0 ? 0 : 1;
  } else if (what === "host") {
    process.stdout.write(`${hostSuitePattern(corpusUsers("host"))}\n`);
  } else if (what === "unit" || what === "browser" || what === "desktop") {
    for (const file of corpusUsers(what)) process.stdout.write(`${file}\n`);
  } else {
    process.stderr.write("usage: corpus-users.ts unit|browser|desktop|host|own-paths\n");
    process.exitCode = 2;
  }
}
