import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { pdfjsResources } from "../../../web/scripts/pdfjs-resources.ts";

export interface BuiltHarness {
  dir: string;
  remove(): Promise<void>;
}

/**
 * Builds the page that drives the import job, apart from the shipped front end, into
 * a temporary folder: workers as modules and pdf.js's resources, as in the real build.
 */
export async function buildImportHarness(): Promise<BuiltHarness> {
  const dir = await mkdtemp(join(tmpdir(), "import-harness-"));
  await build({
    configFile: false,
    logLevel: "warn",
    root: fileURLToPath(new URL("./", import.meta.url)),
    base: "./",
    plugins: [pdfjsResources()],
    worker: { format: "es" },
    build: {
      outDir: dir,
      emptyOutDir: true,
      target: "es2022",
      assetsInlineLimit: 0,
      chunkSizeWarningLimit: 10000,
    },
  });
  return { dir, remove: () => rm(dir, { recursive: true, force: true }) };
}
