import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { pdfjsResources } from "../../../web/scripts/pdfjs-resources.ts";

export interface BuiltHarness {
  dir: string;
  remove(): Promise<void>;
}

/**
 * Builds the page with the PDF tab bodies, apart from the shipped front end, into a
 * temporary folder, with the stylesheet and pdf.js's resources as in the real build.
 */
export async function buildPdfViewHarness(): Promise<BuiltHarness> {
  const dir = await mkdtemp(join(tmpdir(), "pdfview-harness-"));
  await build({
    configFile: false,
    logLevel: "warn",
    root: fileURLToPath(new URL("./", import.meta.url)),
    base: "./",
    plugins: [react(), tailwindcss(), pdfjsResources()],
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
