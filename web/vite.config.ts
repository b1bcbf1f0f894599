import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { corpusRun, CorpusNoticeReporter } from "./src/engine/testing/corpus-run.ts";
import { pagePlugin } from "./scripts/page-plugin.ts";
import { pdfjsResources } from "./scripts/pdfjs-resources.ts";
import { startBundleCheck } from "./scripts/start-bundle-check.ts";

const outDir = fileURLToPath(new URL("../dist/desktop", import.meta.url));

export default defineConfig({
  // Relative base: the host serves the files from its own scheme, not from a web root.
  base: "./",
  plugins: [react(), tailwindcss(), pagePlugin(), pdfjsResources(), startBundleCheck()],
  worker: { format: "es" },
  build: {
    outDir,
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    globalSetup: [corpusRun],
    reporters: ["default", new CorpusNoticeReporter()],
    // Corpus tables read hundreds of real files; a busy machine must not fail them.
    testTimeout: 30000,
  },
});
