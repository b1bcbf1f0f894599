import type { Page } from "playwright-core";
import { readFile } from "node:fs/promises";
import { basename } from "node:path";
import type { TestSite } from "./site";

/** A file handed to the viewer's file input. */
export interface ViewerFile {
  name: string;
  mimeType: string;
  buffer: Buffer;
}

/** A file of the disk under its own name. */
export async function fileOnDisk(
  path: string,
  mimeType: string,
): Promise<ViewerFile> {
  return { name: basename(path), mimeType, buffer: await readFile(path) };
}

/** The tab bar of the document shown. */
export const tabBar = (page: Page) => page.locator("nav.tabs");

/** Selects a document of the session list by its file name and waits until it is shown. */
export async function selectDocument(
  page: Page,
  filename: string,
): Promise<void> {
  await page.locator(".invoice-select", { hasText: filename }).click();
  await page
    .locator(".invoice-list-item.active", { hasText: filename })
    .waitFor();
}

/**
 * The viewer, 1000 px high, with the files opened through its file input, all of them
 * listed and the fonts loaded; the page's uncaught errors are collected in `problems`.
 */
export async function openViewer(
  site: TestSite,
  width: number,
  files: ViewerFile[],
  /** Runs before the page loads, e.g. to install scripts that run before the page's own. */
  beforeLoad?: (page: Page) => Promise<void>,
): Promise<{ page: Page; problems: string[] }> {
  const page = await site.browser.newPage({
    viewport: { width, height: 1000 },
  });
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await beforeLoad?.(page);
  await page.goto(`${site.origin}/index.html`);
  await page.locator("main.welcome").waitFor();
  await page.setInputFiles('input[type="file"]', files);
  await page
    .locator(".invoice-list-item")
    .nth(files.length - 1)
    .waitFor();
  await page.evaluate(() => document.fonts.ready);
  return { page, problems };
}
