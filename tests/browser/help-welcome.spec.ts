import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { join } from "node:path";
import { testdataDir } from "./support/server";
import { itCorpus } from "../../web/src/engine/testing/corpus";
import { testSite } from "./support/site";

const site = testSite();

const INVOICE =
  "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";

async function welcome(): Promise<{ page: Page; errors: string[] }> {
  const page = await site.browser.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${site.origin}/index.html`);
  await page.locator("main.welcome").waitFor();
  return { page, errors };
}

const listed = (page: Page) =>
  page
    .locator(".invoice-list-item .list-file")
    .evaluateAll((items) => items.map((item) => item.textContent?.trim()));

itCorpus("'Rechnung auswählen' opens the file chooser and the chosen invoice replaces the welcome screen", async () => {
  const { page, errors } = await welcome();
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Rechnung auswählen" }).click();
  const fileChooser = await chooser;
  expect(fileChooser.isMultiple()).toBe(true);
  await fileChooser.setFiles(join(testdataDir, INVOICE));
  await page.locator(".workspace").waitFor();
  expect(await page.locator("main.welcome").count()).toBe(0);
  expect(await listed(page)).toEqual(["01.01a-INVOICE_ubl.xml"]);
  expect(errors).toEqual([]);
  await page.close();
});

test("'Beispielrechnung laden' opens the sample invoice", async () => {
  const { page, errors } = await welcome();
  await page.getByRole("button", { name: /Beispielrechnung laden/ }).click();
  await page.locator(".workspace").waitFor();
  expect(await page.locator("main.welcome").count()).toBe(0);
  expect(await listed(page)).toEqual(["VKZ-Beispielrechnung.xml"]);
  expect(
    await page.locator(".document-status .badge").textContent(),
  ).toBeTruthy();
  expect(errors).toEqual([]);
  await page.close();
});

test("the welcome screen's help link and the shell's help buttons open the help dialog", async () => {
  const { page } = await welcome();
  const dialog = page.locator("dialog.help-dialog:not(.release-dialog)");
  for (const name of [
    "Formate, Datenschutz & häufige Fragen",
    "Hilfe",
    "Datenschutz & Hilfe",
  ]) {
    await page.getByRole("button", { name, exact: true }).click();
    expect(await dialog.evaluate((d) => d.matches(":modal"))).toBe(true);
    await page.keyboard.press("Escape");
    expect(await dialog.evaluate((d: HTMLDialogElement) => d.open)).toBe(false);
  }
  await page.close();
});
