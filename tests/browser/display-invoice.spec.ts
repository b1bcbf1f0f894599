import { afterAll, beforeAll, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { pdfjsResources } from "../../web/scripts/pdfjs-resources.ts";
import { strFromU8, unzipSync } from "fflate";
import { artifactPath } from "./support/browser";
import { buildHarness } from "./support/harness";
import { testdataDir } from "./support/server";
import { describeCorpus } from "../../web/src/engine/testing/corpus";
import { testSite } from "./support/site";
import type { HarnessFile } from "./display-harness/api";

const NBSP = "\u00a0";
const SUB_LINES = "xrechnung-testsuite/business-cases/extension/04.01a-INVOICE_ubl.xml";
const CREDIT_NOTE = "en16931/ubl-testfiles/CreditNote-Max_content.xml";
const CII_ALLOWANCES = "zugferd-corpus/XML-Rechnung/CII/EN16931_Rabatte.cii.xml";
const HYBRID_PDF = "zugferd-corpus/XML-Rechnung/FX/EN16931_Elektron.pdf";
const WITH_ATTACHMENTS =
  "xrechnung-testsuite/technical-cases/cius/01.01_comprehensive_test_ubl.xml";
const HOSTILE_NAME = "<img src=x onerror=alert(1)>";

const site = testSite(() =>
  buildHarness(new URL("./display-harness/", import.meta.url), [
    react(),
    tailwindcss(),
    pdfjsResources(),
  ]),
);
let context: BrowserContext;

beforeAll(async () => {
  context = await site.browser.newContext({ acceptDownloads: true });
});

afterAll(async () => {
  await context?.close();
});

async function corpusFile(path: string): Promise<Buffer> {
  return readFile(join(testdataDir, path));
}

async function asHarnessFile(path: string, bytes?: Buffer): Promise<HarnessFile> {
  const content = bytes ?? (await corpusFile(path));
  return { name: path.split("/").at(-1)!, base64: content.toString("base64") };
}

interface Opened {
  page: Page;
  errors: string[];
  dialogs: string[];
}

async function openWith(files: HarnessFile[]): Promise<Opened> {
  const page = await context.newPage();
  const errors: string[] = [];
  const dialogs: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => {
    // The browser's own favicon request is the only file the test page lacks.
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) {
      errors.push(message.text());
    }
  });
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  await page.goto(`${site.origin}/index.html`);
  await page.waitForFunction(() => window.displayHarness !== undefined);
  await page.evaluate((list) => window.displayHarness!.load(list), files);
  await page.waitForSelector(`main[data-loaded="${files.length}"]`);
  return { page, errors, dialogs };
}

let downloads = 0;

/** The download a click starts, kept under its offered name so that a browser can open it. */
async function download(page: Page, click: () => Promise<void>) {
  const [event] = await Promise.all([page.waitForEvent("download"), click()]);
  const name = event.suggestedFilename();
  const path = join(site.dir, "downloads", String(++downloads), name);
  await event.saveAs(path);
  return { name, bytes: new Uint8Array(await readFile(path)), path };
}

const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });

function totals(page: Page): Promise<string[][]> {
  return page.$$eval(".invoice-paper .totals > div", (rows) =>
    rows.map((row) => [
      row.querySelector("dt")!.textContent!,
      row.querySelector("dd")!.textContent!,
    ]),
  );
}

describeCorpus("the readable invoice", () => {
  test("a UBL invoice with sub-lines shows parties, nested lines, taxes, totals and payment data", async () => {
    const { page, errors } = await openWith([await asHarnessFile(SUB_LINES)]);
    const paper = page.locator("article.invoice-paper");
    await expect.poll(() => paper.locator(".paper-heading h2").textContent()).toBe("12345");
    const addresses = await paper.locator("section.address").allTextContents();
    expect(addresses[0]).toContain("M. Meier Handwerk GbR");
    expect(addresses[1]).toContain("Beispielkunde");
    const rows = paper.locator("tbody tr");
    expect(await rows.count()).toBe(15);
    const names = await page.$$eval(".invoice-paper tbody tr td:nth-child(2)", (cells) =>
      cells
        .slice(0, 3)
        .map((cell) => [
          cell.querySelector("strong")!.textContent,
          getComputedStyle(cell).paddingLeft,
        ]),
    );
    expect(names).toEqual([
      ["Sanitär und Zubehör", "16px"],
      ["Demontage Sanitär", "32px"],
      ["Demontage TW-Rohrleitung DN 12-25", "48px"],
    ]);
    await page.screenshot({ path: artifactPath("display-invoice-sub-lines.png"), fullPage: true });
    expect(await rows.nth(0).locator("td").first().textContent()).toBe("1");
    expect(await rows.nth(2).locator("td").first().textContent()).toBe("1 1 1");
    const sums = await totals(page);
    expect(sums).toContainEqual(["USt. 19 % · S", `2.382,00${NBSP}€`]);
    expect(sums).toContainEqual(["Vorauszahlungen", `10.000,00${NBSP}€`]);
    expect(sums).toContainEqual(["Offener Zahlbetrag", `4.918,84${NBSP}€`]);
    const payment = await paper.locator(".payment-notes").textContent();
    expect(payment).toContain("Zahlungsinformationen");
    await paper.locator("button.copy-value").click();
    expect(await page.evaluate(() => window.displayHarness!.copied())).toEqual([
      "DE79000000001234567890",
    ]);
    expect(errors).toEqual([]);
    await page.close();
  });

  test("a UBL credit note is headed Gutschrift", async () => {
    const { page } = await openWith([await asHarnessFile(CREDIT_NOTE)]);
    expect(await page.locator(".paper-heading .eyebrow").textContent()).toBe("Gutschrift");
    expect(await page.locator(".paper-heading h2").textContent()).toBe("2018210");
    await page.close();
  });

  test("a CII invoice shows its document allowances and charges in the totals", async () => {
    const { page } = await openWith([await asHarnessFile(CII_ALLOWANCES)]);
    const sums = await totals(page);
    expect(sums).toContainEqual(["Nachlässe", `14,73${NBSP}€`]);
    expect(sums).toContainEqual(["Zuschläge", `5,80${NBSP}€`]);
    expect(sums).toContainEqual(["Offener Zahlbetrag", `165,07${NBSP}€`]);
    expect(await page.locator(".invoice-paper tbody tr").count()).toBe(4);
    await page.check("text=Kompakte Ansicht");
    expect(await page.locator(".invoice-paper table").count()).toBe(0);
    expect(await page.locator(".invoice-paper .totals").count()).toBe(1);
    await page.close();
  });

  test("the invoice of a hybrid PDF shows its parties, lines, taxes, totals and payment data", async () => {
    const { page, errors } = await openWith([await asHarnessFile(HYBRID_PDF)]);
    const paper = page.locator("article.invoice-paper");
    expect(await paper.locator(".paper-heading h2").textContent()).toBe("181301674");
    const addresses = await paper.locator("section.address").allTextContents();
    expect(addresses[0]).toContain("ELEKTRON Industrieservice GmbH");
    expect(addresses[1]).toContain("ConsultingService GmbH");
    const names = await paper.locator("tbody tr td:nth-child(2) strong").allTextContents();
    expect(names).toEqual(["TGA Obermonteur/Monteur", "Beamer-Deckenhalterung"]);
    const sums = await totals(page);
    expect(sums).toContainEqual(["Umsatzsteuer gesamt", `47,90${NBSP}€`]);
    expect(sums).toContainEqual(["Offener Zahlbetrag", `300,00${NBSP}€`]);
    const payment = await paper.locator(".payment-notes section").first().textContent();
    expect(payment).toContain("IBAN DE91100000000123456789");
    expect(payment).toContain("Verwendungszweck: Rechnung 181301674");
    await page.click("button[data-tab=attachments]");
    const attached = await page.locator("article.attachment strong").allTextContents();
    expect(attached).toContain("EN16931_Elektron_Aufmass.png");
    expect(attached.some((name) => /\.xml$/.test(name))).toBe(true);
    const image = await download(page, () =>
      page.locator("article.attachment", { hasText: "Aufmass.png" }).locator("button").click(),
    );
    expect(image.name).toBe("EN16931_Elektron_Aufmass.png");
    expect([...image.bytes.slice(0, 4)]).toEqual([0x89, 0x50, 0x4e, 0x47]);
    await page.click("summary");
    const original = await download(page, () => page.click("text=Unveränderte Originaldatei"));
    expect(original.name).toBe("EN16931_Elektron.pdf");
    expect(Buffer.from(original.bytes).equals(await corpusFile(HYBRID_PDF))).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  test("a seller name made of markup is shown as text and runs nothing", async () => {
    const text = (
      await corpusFile("xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml")
    )
      .toString("utf8")
      .replace("[Seller name]", "&lt;img src=x onerror=alert(1)&gt;");
    const { page, errors, dialogs } = await openWith([
      { name: "feindlich.xml", base64: Buffer.from(text).toString("base64") },
    ]);
    expect(await page.locator(".paper-heading .muted").textContent()).toBe(HOSTILE_NAME);
    expect(await page.locator(".invoice-paper section.address strong").first().textContent()).toBe(
      HOSTILE_NAME,
    );
    expect(await page.locator("img").count()).toBe(0);
    const report = await download(page, async () => {
      await page.click("summary");
      await page.click("text=Prüfbericht als HTML");
    });
    await page.click("summary");
    const reportPage = await context.newPage();
    await reportPage.goto(`file://${report.path}`);
    expect(await reportPage.locator("body").textContent()).toContain(`Datei: feindlich.xml`);
    expect(await reportPage.locator("img").count()).toBe(0);
    await page.click("button[data-tab=details]");
    await page.fill("input[type=search]", "RegistrationName");
    expect(await page.locator(".details-view td.preserve").first().textContent()).toBe(
      HOSTILE_NAME,
    );
    expect(dialogs).toEqual([]);
    expect(errors).toEqual([]);
    await reportPage.close();
    await page.close();
  });
});

describeCorpus("the exports", () => {
  test("each export downloads under its file name with the right bytes", async () => {
    const subLinesBytes = await corpusFile(SUB_LINES);
    const { page } = await openWith([
      await asHarnessFile(CII_ALLOWANCES),
      await asHarnessFile(SUB_LINES),
    ]);
    await page.click("summary");
    const item = (label: string) =>
      download(page, () => page.click(`.export-menu button:text-is("${label}")`));

    const lines = await item("Positionen als CSV");
    expect(lines.name).toBe("positionen.csv");
    expect([...lines.bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const linesText = utf8.decode(lines.bytes);
    expect(linesText.startsWith('\uFEFF"Position";"Bezeichnung";"Beschreibung";')).toBe(true);
    expect(linesText.endsWith("\r\n")).toBe(true);
    const rows = linesText.split("\r\n");
    expect(rows).toHaveLength(15 + 2);
    expect(rows.slice(1, 4).map((row) => row.split(";")[0])).toEqual(['"1"', '"1 1"', '"1 1 1"']);
    expect(linesText.replaceAll("\r\n", "")).not.toContain("\n");

    const data = await item("Rechnungsdaten als JSON");
    expect(data.name).toBe("rechnungsdaten.json");
    const json = JSON.parse(utf8.decode(data.bytes)) as Record<string, unknown>;
    expect(json.id).toBe("12345");
    expect("xml" in json).toBe(false);

    const xml = await item("Rechnungs-XML");
    expect(xml.name).toBe("rechnung.xml");
    expect(Buffer.from(xml.bytes).equals(subLinesBytes)).toBe(true);

    const original = await item("Unveränderte Originaldatei");
    expect(original.name).toBe("04.01a-INVOICE_ubl.xml");
    expect(Buffer.from(original.bytes).equals(subLinesBytes)).toBe(true);

    const reportJson = await item("Prüfbericht als JSON");
    expect(reportJson.name).toBe("pruefbericht.json");
    const report = JSON.parse(utf8.decode(reportJson.bytes)) as { steps: unknown[] };
    expect(report.steps).toHaveLength(8);

    const zip = await item("Alle Prüfberichte als ZIP");
    expect(zip.name).toBe("pruefberichte.zip");
    const entries = unzipSync(zip.bytes);
    expect(Object.keys(entries)).toEqual([
      "001-EN16931_Rabatte.cii.xml.html",
      "001-EN16931_Rabatte.cii.xml.json",
      "002-04.01a-INVOICE_ubl.xml.html",
      "002-04.01a-INVOICE_ubl.xml.json",
    ]);
    expect(strFromU8(entries["002-04.01a-INVOICE_ubl.xml.json"]!)).toBe(
      utf8.decode(reportJson.bytes),
    );

    await page.click(`.export-menu button:text-is("Rechnung als Ansichts-PDF")`);
    expect(await page.evaluate(() => window.displayHarness!.viewPdfRuns())).toBe(1);

    const list = await download(page, () => page.click("text=Liste als CSV"));
    expect(list.name).toBe("rechnungsuebersicht.csv");
    const listRows = utf8.decode(list.bytes).split("\r\n");
    expect(listRows[0]!.startsWith('\uFEFF"Datei";"Rechnungsnummer";"Rechnungssteller";')).toBe(
      true,
    );
    expect(listRows[1]!.startsWith('"EN16931_Rabatte.cii.xml";"471102";"Lieferant GmbH";')).toBe(
      true,
    );
    expect(
      listRows[2]!.startsWith('"04.01a-INVOICE_ubl.xml";"12345";"M. Meier Handwerk GbR";'),
    ).toBe(true);
    expect(listRows).toHaveLength(4);

    await page.click("summary"); // the menu stays open until it is closed
    await page.click("button[data-tab=xml]");
    const fromTab = await download(page, () => page.click("text=XML herunterladen"));
    expect(fromTab.name).toBe("rechnung.xml");
    expect(Buffer.from(fromTab.bytes).equals(subLinesBytes)).toBe(true);
    await page.close();
  });

  test("an attachment saves its own bytes under its name", async () => {
    const { page } = await openWith([await asHarnessFile(WITH_ATTACHMENTS)]);
    await page.click("button[data-tab=attachments]");
    const first = page.locator("article.attachment").first();
    expect(await first.locator("strong").textContent()).toBe("01_15_Anhang_01.pdf");
    const saved = await download(page, () => first.locator("button").click());
    expect(saved.name).toBe("01_15_Anhang_01.pdf");
    expect(utf8.decode(saved.bytes.slice(0, 5))).toBe("%PDF-");
    await page.close();
  });

  test("the HTML report opens as its own page and its policy holds", async () => {
    const { page } = await openWith([await asHarnessFile(SUB_LINES)]);
    await page.click("summary");
    const report = await download(page, () => page.click("text=Prüfbericht als HTML"));
    expect(report.name).toBe("pruefbericht.html");
    const view = await context.newPage();
    await view.goto(`file://${report.path}`);
    expect(await view.locator("h1").textContent()).toBe("Ravelin · Prüfbericht");
    expect(await view.locator("tbody tr").count()).toBe(8);
    expect(await view.locator("body").textContent()).toContain("Rechnung: 12345");
    expect(await view.evaluate(() => getComputedStyle(document.querySelector("h1")!).color)).toBe(
      "rgb(4, 100, 159)",
    );
    await expect(view.addScriptTag({ content: "window.ran = true;" })).rejects.toThrow();
    expect(await view.evaluate(() => "ran" in window)).toBe(false);
    const blocked = await view.evaluate(
      (origin) =>
        new Promise<string>((resolve) => {
          document.addEventListener("securitypolicyviolation", (event) =>
            resolve(event.effectiveDirective),
          );
          const image = document.createElement("img");
          image.src = `${origin}/probe.png`;
          document.body.append(image);
        }),
      site.origin,
    );
    expect(blocked).toBe("img-src");
    await view.close();
    await page.close();
  });
});
