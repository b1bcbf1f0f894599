import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { join } from "node:path";
import { artifactPath } from "./support/browser";
import { testdataDir } from "./support/server";
import { describeCorpus } from "../../web/src/engine/testing/corpus";
import { testSite } from "./support/site";
import { tabBar } from "./support/viewer";
import { reading, settled } from "./pdfview-harness/session";

const HYBRID = "zugferd-corpus/XML-Rechnung/FX/EN16931_Einfach.pdf";
const PLAIN = "zugferd-corpus/other/RE-E-974-Hetzner_2016-01-19_R0005532486.pdf";

const site = testSite();

const tabNames = (page: Page) =>
  tabBar(page)
    .getByRole("button")
    .evaluateAll((buttons) => buttons.map((button) => button.textContent));

describeCorpus("the PDF tabs of the viewer", () => {
  it("shows a hybrid PDF alone and beside its invoice, and a plain PDF on its own tab", async () => {
    const page = await site.browser.newPage({ viewport: { width: 1600, height: 1000 } });
    const problems: string[] = [];
    const fetched: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(message.text());
    });
    page.on("request", (request) => fetched.push(request.url()));
    await page.goto(`${site.origin}/index.html`);
    await page.locator("main.welcome").waitFor();
    await page.setInputFiles('input[type="file"]', join(testdataDir, HYBRID));
    await page.locator(".tabs .active", { hasText: "Übersicht" }).waitFor();
    expect(await tabNames(page)).toEqual([
      "Übersicht",
      "Rechnungsdetails",
      "Positionen2",
      "Validierung",
      "XML",
      "Anhänge1",
      "Original-PDF",
      "Vergleich",
    ]);
    // The import has used pdf.js, but the view's own code waits for its tab.
    const viewChunk = (url: string) => /\/assets\/PdfView[^/]*\.js$/.test(url);
    expect(fetched.some(viewChunk)).toBe(false);

    await tabBar(page).getByRole("button", { name: "Original-PDF" }).click();
    await settled(page);
    expect(fetched.some(viewChunk)).toBe(true);
    let view = await reading(page);
    expect([view.pageText, view.scale, view.alert]).toEqual(["Seite 1 / 2", "120 %", null]);
    await page.screenshot({ path: artifactPath("pdfview-app-pdf-tab.png") });

    // The overview shows every line; the comparison stays compact all the same.
    await tabBar(page).getByRole("button", { name: "Übersicht" }).click();
    const compact = page.getByRole("checkbox", { name: "Kompakte Ansicht" });
    expect(await compact.isChecked()).toBe(false);
    expect(await page.locator(".invoice-paper .table-scroll").count()).toBe(1);
    await tabBar(page).getByRole("button", { name: "Vergleich" }).click();
    await settled(page);
    expect(await page.locator(".comparison section[aria-label='Original-PDF']").count()).toBe(1);
    expect(await page.locator(".comparison .invoice-paper h2").textContent()).toBe("471102");
    expect(await page.locator(".comparison .invoice-paper .table-scroll").count()).toBe(0);

    // A PDF without invoice: no comparison; it opens on its own tab.
    await tabBar(page).getByRole("button", { name: "Original-PDF" }).click();
    await settled(page);
    await page.getByRole("button", { name: "Vergrößern" }).click();
    await settled(page);
    // The next document opens on its first tab while this one stays shown.
    await page.setInputFiles('input[type="file"]', join(testdataDir, PLAIN));
    await page.locator(".invoice-list-item").nth(1).waitFor();
    await page.locator(".document-title h1", { hasText: "RE-E-974" }).waitFor();
    expect(await page.locator(".tabs .active").textContent()).toBe("Original-PDF");
    expect(await tabNames(page)).toEqual(["Validierung", "Original-PDF"]);
    await settled(page);
    view = await reading(page);
    // the same view shows the other PDF from its first page, at the zoom it had
    expect([view.pageText, view.scale, view.alert]).toEqual(["Seite 1 / 1", "140 %", null]);
    expect(problems).toEqual([]);
    await page.close();
  });
});
