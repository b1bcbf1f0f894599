import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";
import { corpusRun, CorpusNoticeReporter } from "./src/engine/testing/corpus-run.ts";

// Desktop end-to-end tests: the real program under Xvfb and its own D-Bus
// session bus, driven through WebKitWebDriver. `make desktop-test` builds first.
export default defineConfig({
  test: {
    dir: fileURLToPath(new URL("../tests/desktop", import.meta.url)),
    include: ["**/*.spec.ts"],
    environment: "node",
    globalSetup: [corpusRun],
    reporters: ["default", new CorpusNoticeReporter()],
    testTimeout: 180000,
    hookTimeout: 120000,
    fileParallelism: true,
  },
});
