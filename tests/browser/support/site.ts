import { afterAll, beforeAll } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser } from "./browser";
import type { TestFolder } from "./harness";
import { distDir, serveDist, type StaticServer } from "./server";

/** What the tests of one file share: a served folder and a chromium. */
export interface TestSite {
  /** Where the folder is served, `http://127.0.0.1:<port>`. */
  readonly origin: string;
  /** The folder served. */
  readonly dir: string;
  readonly browser: Browser;
}

/**
 * Serves a folder (the built front end unless `prepare` gives one) and launches
 * chromium before the file's tests; ends both and removes the folder after them.
 */
export function testSite(prepare?: () => Promise<TestFolder>): TestSite {
  let folder: TestFolder | undefined;
  let dir: string | undefined;
  let server: StaticServer | undefined;
  let browser: Browser | undefined;

  beforeAll(async () => {
    folder = await prepare?.();
    dir = folder?.dir ?? distDir;
    server = await serveDist(dir);
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
    await folder?.remove();
  });

  const started = <T>(value: T | undefined): T => {
    if (value === undefined) throw new Error("the test site has not started");
    return value;
  };
  return {
    get origin() {
      return started(server).origin;
    },
    get dir() {
      return started(dir);
    },
    get browser() {
      return started(browser);
    },
  };
}
