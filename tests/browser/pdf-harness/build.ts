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
 * Builds the page that calls the PDF extraction, apart from the shipped front end,
 * into a temporary folder, with pdf.js's resources beside it as in the real build.
 */
export async function buildPdfHarness(): Promise<BuiltHarness> {
  const dir = await mkdtemp(join(tmpdir(), "pdf-harness-"));
  await build({
    configFile: false,
    logLevel: "warn",
    root: fileURLToPath(new URL("./", import.meta.url)),
    base: "./",
    plugins: [pdfjsResources()],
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
