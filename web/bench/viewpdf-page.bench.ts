// The view PDF as the user gets it: from the click on "Rechnung als Ansichts-PDF" to
// the download, in chromium on the built page, for a 1,000-line invoice. The first
// click fetches the PDF writer's chunks and the font; the later ones only the font.
import { launchBrowser } from "../../tests/browser/support/browser";
import { serveDist } from "../../tests/browser/support/server";
import { hasCorpus } from "../src/engine/testing/corpus";
import { longInvoiceXml } from "../src/app/print/testing/long-invoice";

const RUNS = 5;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

export async function run(): Promise<void> {
  if (!hasCorpus) {
    console.log("skipped: the shared test corpus is missing");
    return;
  }
  const server = await serveDist();
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    await page.goto(`${server.origin}/index.html`);
    await page.locator("main.welcome").waitFor();
    const buffer = Buffer.from(longInvoiceXml(1000));
    await page.setInputFiles('input[type="file"]', [
      { name: "tausend.xml", mimeType: "application/xml", buffer },
    ]);
    await page.locator(".invoice-list-item").waitFor();
    await page.locator(".import-progress").waitFor({ state: "detached" });
    await page.locator(".export-menu summary").click();
    const item = page.getByRole("button", { name: "Rechnung als Ansichts-PDF" });
    const clickToDownload = async () => {
      const start = performance.now();
      const [download] = await Promise.all([page.waitForEvent("download"), item.click()]);
      const ms = performance.now() - start;
      await download.delete();
      return ms;
    };
    const first = await clickToDownload();
    const later: number[] = [];
    for (let i = 0; i < RUNS; i++) later.push(await clickToDownload());
    const warm = median(later);
    console.log(`chromium, click to download, 1,000 lines:`);
    console.log(`  first (chunk and font fetches included): ${first.toFixed(0)} ms`);
    console.log(
      `  later (median of ${RUNS}): ${warm.toFixed(0)} ms; first / later ${(first / warm).toFixed(2)}`,
    );
  } finally {
    await browser.close();
    await server.close();
  }
}
