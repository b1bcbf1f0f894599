import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { corpusRun, CorpusNoticeReporter } from "./src/engine/testing/corpus-run.ts";

// Unit tests of the front end, beside their modules; the build's own configuration
// (vite.config.ts) carries no test tooling.
export default defineConfig({
  plugins: [react()],
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    globalSetup: [corpusRun],
    reporters: ["default", new CorpusNoticeReporter()],
    // Corpus tables read hundreds of real files; a busy machine must not fail them.
    testTimeout: 30000,
  },
});
