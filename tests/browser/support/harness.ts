import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build, type PluginOption } from "vite";
import { xmldomForWorkers } from "../../../web/scripts/xmldom-for-workers.ts";

/** A folder of built or copied test pages, removed when the tests are done. */
export interface TestFolder {
  dir: string;
  remove(): Promise<void>;
}

/** A temporary folder that the caller fills; removed again if filling fails. */
export async function fillTemporaryFolder(
  prefix: string,
  fill: (dir: string) => Promise<void>,
): Promise<TestFolder> {
  const dir = await mkdtemp(join(tmpdir(), prefix));
  const remove = () => rm(dir, { recursive: true, force: true });
  try {
    await fill(dir);
  } catch (error) {
    await remove();
    throw error;
  }
  return { dir, remove };
}

/**
 * Builds a test-only page, apart from the shipped front end, into a temporary folder:
 * the page in `root` (its index.html), with the given plugins, workers as modules and
 * assets as files, as in the real build.
 */
export function buildHarness(
  root: URL,
  plugins: PluginOption[],
): Promise<TestFolder> {
  const rootDir = fileURLToPath(root);
  return fillTemporaryFolder(`${basename(rootDir)}-`, async (dir) => {
    await build({
      configFile: false,
      logLevel: "warn",
      root: rootDir,
      base: "./",
      plugins,
      // Workers as the shipped front end builds them.
      worker: { format: "es", plugins: () => [xmldomForWorkers()] },
      build: {
        outDir: dir,
        emptyOutDir: true,
        target: "es2022",
        assetsInlineLimit: 0,
        chunkSizeWarningLimit: 10000,
      },
    });
  });
}
