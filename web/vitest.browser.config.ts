import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";
import { corpusRun, CorpusNoticeReporter } from "./src/engine/testing/corpus-run.ts";

// Browser end-to-end tests: Playwright drives Debian's chromium against the built
// front end served on 127.0.0.1. `make browser-test` builds first.
export default defineConfig({
  test: {
    dir: fileURLToPath(new URL("../tests/browser", import.meta.url)),
    include: ["**/*.spec.ts"],
    environment: "node",
    globalSetup: [corpusRun],
    reporters: ["default", new CorpusNoticeReporter()],
    testTimeout: 120000,
    hookTimeout: 60000,
    fileParallelism: true,
    // Polls wait for the page, not against a clock: the files run side by side and a
    // busy machine makes workers and pdf.js slower than the one-second default.
    expect: { poll: { timeout: 30000 } },
  },
});
