import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { artifactPath } from "./support/browser";
import { testdataDir } from "./support/server";
import { describeCorpus } from "../../web/src/engine/testing/corpus";
import { testSite } from "./support/site";

const site = testSite();

const chosen = [
  "zugferd-corpus/XML-Rechnung/CII/EN16931_Einfach.cii.xml",
  "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml",
  "zugferd-corpus/XML-Rechnung/FX/EN16931_Elektron.pdf",
].map((path) => join(testdataDir, path));
const dropped = join(testdataDir, "en16931/ubl-examples/ubl-tc434-example1.xml");

async function open(): Promise<{ page: Page; problems: string[] }> {
  const page = await site.browser.newPage({ viewport: { width: 1600, height: 1000 } });
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  await page.goto(`${site.origin}/index.html`);
  await page.locator("main.welcome").waitFor();
  return { page, problems };
}

/** The file names of the session list, top to bottom. */
function listed(page: Page): Promise<string[]> {
  return page
    .locator(".invoice-list-item .list-file")
    .evaluateAll((items) => items.map((item) => item.textContent?.trim() ?? ""));
}

function heading(page: Page): Promise<string | null> {
  return page.locator(".document-title h1").textContent();
}

/** Drops a file on the window as the platform does: drag over, then drop. */
async function drop(page: Page, path: string): Promise<void> {
  const bytes = [...(await readFile(path))];
  const name = path.split("/").at(-1)!;
  const transfer = await page.evaluateHandle(
    ({ bytes, name }) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], name, { type: "application/xml" }));
      return data;
    },
    { bytes, name },
  );
  await page.dispatchEvent(".workspace", "dragover", { dataTransfer: transfer });
  await page.locator(".drag-overlay").waitFor();
  expect(await page.locator(".drag-overlay").textContent()).toBe("Dateien zum Öffnen ablegen");
  await page.dispatchEvent(".workspace", "drop", { dataTransfer: transfer });
}

describeCorpus("the viewer shell in a browser", () => {
  it("loads the sample, opens, searches, filters, sorts, switches tabs, closes and themes", async () => {
    const { page, problems } = await open();
    expect(await page.getAttribute("html", "data-theme")).toBe("light");

    await page.getByRole("button", { name: /Beispielrechnung laden/ }).click();
    await page.locator(".invoice-list-item").first().waitFor();
    expect(await listed(page)).toEqual(["VKZ-Beispielrechnung.xml"]);
    expect(await heading(page)).toBe("RE-2026-0042");
    expect(await page.locator(".document-title .eyebrow").textContent()).toBe("XRechnung");
    expect(await page.locator(".tabs .active").textContent()).toBe("Übersicht");
    await page.locator(".tabs").getByRole("button", { name: "Validierung" }).click();
    await page.getByText("Keine Meldungen aus den tatsächlich ausgeführten Prüfungen.").waitFor();

    // Three files through the file input; the last one ends selected.
    await page.setInputFiles('input[type="file"]', chosen);
    await expect.poll(() => listed(page)).toHaveLength(4);
    await page.locator(".import-progress").waitFor({ state: "detached" });
    expect(await listed(page)).toEqual([
      "VKZ-Beispielrechnung.xml",
      "EN16931_Einfach.cii.xml",
      "01.01a-INVOICE_ubl.xml",
      "EN16931_Elektron.pdf",
    ]);
    expect(await page.locator(".invoice-list-item.active .list-file").textContent()).toContain(
      "EN16931_Elektron.pdf",
    );

    await drop(page, dropped);
    await expect.poll(() => listed(page)).toHaveLength(5);
    expect(await page.locator(".drag-overlay").count()).toBe(0);
    expect(await heading(page)).toBe("12115118");
    expect(await page.locator(".sidebar-title h2").textContent()).toBe("Rechnungen 5");

    // Search over the stored values: the seller, then the ISO issue date.
    const search = page.getByRole("searchbox", { name: "Rechnungen durchsuchen" });
    await search.fill("LIEFERANT");
    expect(await listed(page)).toEqual(["EN16931_Einfach.cii.xml"]);
    await search.fill("2018-03-05");
    expect(await listed(page)).toEqual(["EN16931_Einfach.cii.xml"]);
    await search.fill("05.03.2018");
    expect(await page.locator(".sidebar .empty").textContent()).toBe(
      "Keine Rechnung entspricht Ihrer Suche.",
    );
    await search.fill("");

    await page.getByRole("button", { name: "Filter" }).click();
    await page.getByRole("combobox", { name: "Format", exact: true }).selectOption("XRechnung");
    expect(await listed(page)).toEqual(["VKZ-Beispielrechnung.xml", "01.01a-INVOICE_ubl.xml"]);
    await page.getByRole("button", { name: "Filter zurücksetzen" }).click();
    expect(await listed(page)).toHaveLength(5);

    await page.getByRole("combobox", { name: "Rechnungen sortieren" }).selectOption("date");
    expect(await listed(page)).toEqual([
      "VKZ-Beispielrechnung.xml",
      "EN16931_Elektron.pdf",
      "EN16931_Einfach.cii.xml",
      "01.01a-INVOICE_ubl.xml",
      "ubl-tc434-example1.xml",
    ]);
    // Collation, not code units: the bracketed name first, case does not split the letters.
    await page.getByRole("combobox", { name: "Rechnungen sortieren" }).selectOption("supplier");
    expect(await listed(page)).toEqual([
      "01.01a-INVOICE_ubl.xml",
      "VKZ-Beispielrechnung.xml",
      "ubl-tc434-example1.xml",
      "EN16931_Elektron.pdf",
      "EN16931_Einfach.cii.xml",
    ]);
    await page.getByRole("combobox", { name: "Rechnungen sortieren" }).selectOption("import");

    // Tabs of the selected document.
    const tabs = page.locator(".tabs");
    await tabs.getByRole("button", { name: "XML" }).click();
    await page.getByRole("heading", { name: "Original-XML" }).waitFor();
    expect(await page.locator(".tabs .active").getAttribute("aria-current")).toBe("page");
    await tabs.getByRole("button", { name: "Rechnungsdetails" }).click();
    await page.getByRole("heading", { name: "Alle extrahierten XML-Daten" }).waitFor();
    await tabs.getByRole("button", { name: /Positionen/ }).click();
    expect(await page.locator(".tabs .active span").textContent()).toBe("20");

    // Closing the selected document shows the first one, on the same tab.
    await page.getByRole("button", { name: "ubl-tc434-example1.xml schließen" }).click();
    expect(await listed(page)).toHaveLength(4);
    expect(await heading(page)).toBe("RE-2026-0042");
    expect(await page.locator(".tabs .active").textContent()).toBe("Positionen3");

    const theme = page.locator(".header-actions .icon-button");
    const paper = () =>
      page.locator(".sidebar").evaluate((element) => getComputedStyle(element).backgroundColor);
    const light = await paper();
    expect(await theme.getAttribute("aria-label")).toBe("Dunklen Modus aktivieren");
    await theme.click();
    expect(await page.getAttribute("html", "data-theme")).toBe("dark");
    expect(await theme.getAttribute("aria-label")).toBe("Hellen Modus aktivieren");
    expect(await paper()).not.toBe(light);
    await page.screenshot({ path: artifactPath("shell-session-dark.png") });

    expect(problems).toEqual([]);
    await page.close();
  });

  it("opens the file chooser on Ctrl+O, not on Ctrl+Shift+O", async () => {
    const { page, problems } = await open();
    const choosers: string[] = [];
    page.on("filechooser", (chooser) =>
      choosers.push(chooser.isMultiple() ? "multiple" : "single"),
    );
    await page.keyboard.press("Control+Shift+O");
    const next = page.waitForEvent("filechooser");
    await page.keyboard.press("Control+o");
    const chooser = await next;
    // Events arrive in order, so one from Ctrl+Shift+O would have come first.
    expect(choosers).toEqual(["multiple"]);
    await chooser.setFiles([chosen[0]!]);
    await expect.poll(() => listed(page)).toEqual(["EN16931_Einfach.cii.xml"]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("words undecodable bytes in German, not in the decoder's words", async () => {
    const { page, problems } = await open();
    const xml = (bytes: number[]) => Buffer.from(bytes);
    await page.setInputFiles('input[type="file"]', [
      { name: "utf8.xml", mimeType: "application/xml", buffer: xml([0x3c, 0x61, 0xff, 0x3e]) },
      {
        name: "utf16.xml",
        mimeType: "application/xml",
        buffer: xml([0xff, 0xfe, 0x3c, 0x00, 0x61]),
      },
    ]);
    await expect.poll(() => listed(page)).toEqual(["utf8.xml", "utf16.xml"]);
    for (const name of ["utf8.xml", "utf16.xml"]) {
      await page.locator(".invoice-select", { hasText: name }).click();
      expect(await page.locator(".document-content > p.notice.error").textContent()).toBe(
        "Die Datei enthält Zeichen, die in ihrer Kodierung ungültig sind.",
      );
    }
    expect(problems).toEqual([]);
    await page.close();
  });
});
