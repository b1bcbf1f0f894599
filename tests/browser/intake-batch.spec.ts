import { describe, expect, it } from "vitest";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { repoRoot } from "./support/server";
import { testSite } from "./support/site";

const site = testSite();

/** The sample invoice under numbers of its own. */
async function invoices(
  count: number,
): Promise<{ name: string; xml: string }[]> {
  const sample = await readFile(
    join(repoRoot, "web", "public", "beispiel.xml"),
    "utf8",
  );
  return Array.from({ length: count }, (_, i) => ({
    name: `rechnung-${i + 1}.xml`,
    xml: sample.replace(
      "<cbc:ID>RE-2026-0042</cbc:ID>",
      `<cbc:ID>RE-BATCH-${i + 1}</cbc:ID>`,
    ),
  }));
}

/** Counts the import workers alive at once (runs in the page before its scripts). */
function countImportWorkers() {
  const seen = { alive: 0, most: 0, started: 0 };
  (window as unknown as { importWorkers: typeof seen }).importWorkers = seen;
  const Original = window.Worker;
  window.Worker = class extends Original {
    counted = false;
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      if (!String(url).includes("import.worker")) return;
      this.counted = true;
      seen.started += 1;
      seen.alive += 1;
      seen.most = Math.max(seen.most, seen.alive);
    }
    override terminate() {
      if (this.counted) seen.alive -= 1;
      this.counted = false;
      super.terminate();
    }
  };
}

describe("a batch of files in the page", () => {
  it.each([
    {
      last: "kaputt.xml",
      xml: "<Invoice>",
      tab: "Validierung",
      heading: "kaputt.xml",
    },
    {
      last: "rechnung-13.xml",
      xml: undefined,
      tab: "Übersicht",
      heading: "RE-BATCH-13",
    },
  ])(
    "lists every file, imports one at a time and shows the last on its opening tab ($last)",
    async ({ last, xml, tab, heading }) => {
      const page = await site.browser.newPage({
        viewport: { width: 1440, height: 1000 },
      });
      const problems: string[] = [];
      page.on("pageerror", (error) => problems.push(error.message));
      await page.addInitScript(countImportWorkers);
      await page.goto(`${site.origin}/index.html`);
      await page.locator("main.welcome").waitFor();
      const files = await invoices(xml === undefined ? 13 : 12);
      if (xml !== undefined) files.push({ name: last, xml });
      await page.setInputFiles(
        'input[type="file"]',
        files.map((file) => ({
          name: file.name,
          mimeType: "application/xml",
          buffer: Buffer.from(file.xml),
        })),
      );
      const listed = () =>
        page
          .locator(".invoice-list-item .list-file")
          .evaluateAll((items) =>
            items.map((item) => item.textContent?.trim() ?? ""),
          );
      await expect.poll(listed).toHaveLength(files.length);
      await page.locator(".import-progress").waitFor({ state: "detached" });
      expect(problems).toEqual([]);
      expect(await listed()).toEqual(files.map((file) => file.name));
      expect(
        await page
          .locator(".invoice-list-item.active .list-file")
          .textContent(),
      ).toContain(last);
      expect(await page.locator(".tabs button.active").textContent()).toBe(tab);
      expect(await page.locator(".document-title h1").textContent()).toBe(
        heading,
      );
      const workers = await page.evaluate(
        () => (window as unknown as { importWorkers: unknown }).importWorkers,
      );
      expect(workers).toMatchObject({ most: 1, started: files.length });
      await page.close();
    },
  );
});
