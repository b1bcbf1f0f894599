import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { pagePlugin } from "./scripts/page-plugin.ts";
import { pdfjsResources } from "./scripts/pdfjs-resources.ts";
import { startBundleCheck } from "./scripts/start-bundle-check.ts";
import { xmldomForWorkers } from "./scripts/xmldom-for-workers.ts";

const outDir = fileURLToPath(new URL("../dist/desktop", import.meta.url));

export default defineConfig({
  // Relative base: the host serves the files from its own scheme, not from a web root.
  base: "./",
  plugins: [react(), tailwindcss(), pagePlugin(), pdfjsResources(), startBundleCheck()],
  worker: { format: "es", plugins: () => [xmldomForWorkers()] },
  build: {
    outDir,
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    sourcemap: false,
  },
});
