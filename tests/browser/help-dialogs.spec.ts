import { describe, expect, test } from "vitest";
import type { Locator, Page } from "playwright-core";
import { testSite } from "./support/site";

const site = testSite();

async function openPage(query = ""): Promise<Page> {
  const page = await site.browser.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("close", () => expect(errors).toEqual([]));
  await page.goto(`${site.origin}/index.html${query}`);
  await page.locator("main.welcome").waitFor();
  return page;
}

const releaseDialog = (page: Page) => page.locator("dialog.release-dialog");
const helpDialog = (page: Page) =>
  page.locator("dialog.help-dialog:not(.release-dialog)");
const isModal = (dialog: Locator) =>
  dialog.evaluate((d) => d.matches(":modal"));
const heading = (dialog: Locator) => dialog.locator("h2").textContent();
const pressed = (dialog: Locator) =>
  dialog
    .locator(".release-tabs button")
    .evaluateAll((buttons) =>
      buttons.map((b) => [b.textContent, b.getAttribute("aria-pressed")]),
    );

describe("start-up parameter info", () => {
  test("info=changelog opens the change history, newest release first", async () => {
    const page = await openPage("?info=changelog");
    const dialog = releaseDialog(page);
    await expect.poll(() => isModal(dialog)).toBe(true);
    expect(await heading(dialog)).toBe("Was ist neu?");
    expect(await pressed(dialog)).toEqual([
      ["Änderungsverlauf", "true"],
      ["Nutzungsbedingungen", "false"],
    ]);
    const lines = await dialog
      .locator(".release-history article > small")
      .allTextContents();
    expect(lines).toHaveLength(6);
    expect(lines[0]).toBe("22.11.2026 · v0.1.3");
    expect(lines.at(-1)).toBe("14.11.2026 · v0.1.0-dev.1");
    for (const line of lines)
      expect(line).toMatch(/^\d{2}\.\d{2}\.\d{4} · v\S+$/);
    await page.close();
  });

  test("info=nutzungsbedingungen opens the terms of use", async () => {
    const page = await openPage("?info=nutzungsbedingungen");
    const dialog = releaseDialog(page);
    await expect.poll(() => isModal(dialog)).toBe(true);
    expect(await heading(dialog)).toBe("Nutzungsbedingungen");
    expect(await pressed(dialog)).toEqual([
      ["Änderungsverlauf", "false"],
      ["Nutzungsbedingungen", "true"],
    ]);
    expect(
      await dialog.locator(".terms-content > p").first().textContent(),
    ).toMatch(/Stand: 22\.11\.2026$/);
    expect(await dialog.locator(".terms-content section h3").count()).toBe(8);
    await page.close();
  });

  test.each(["?info=updates", "?info=CHANGELOG", ""])(
    "%j opens no dialog",
    async (query) => {
      const page = await openPage(query);
      // The page has mounted (welcome screen shown), so the parameter has been read.
      expect(await page.locator("dialog[open]").count()).toBe(0);
      await page.close();
    },
  );
});

describe("release dialog", () => {
  test("views switch with aria-pressed; the browser has no updates view", async () => {
    const page = await openPage();
    const bar = page.getByRole("navigation", {
      name: "Version und Nutzungsbedingungen",
    });
    expect(await bar.getAttribute("data-update-state")).toBe("initializing");
    expect(await bar.locator("button").allTextContents()).toEqual([
      " Was ist neu?",
      "Nutzungsbedingungen",
    ]);
    await bar.getByRole("button", { name: "Was ist neu?" }).click();
    const dialog = releaseDialog(page);
    expect(await isModal(dialog)).toBe(true);
    await dialog
      .getByRole("button", { name: "Nutzungsbedingungen", exact: true })
      .click();
    expect(await heading(dialog)).toBe("Nutzungsbedingungen");
    expect(await pressed(dialog)).toEqual([
      ["Änderungsverlauf", "false"],
      ["Nutzungsbedingungen", "true"],
    ]);
    expect(await dialog.locator(".release-history").count()).toBe(0);
    await dialog.getByRole("button", { name: "Änderungsverlauf" }).click();
    expect(await heading(dialog)).toBe("Was ist neu?");
    expect(await pressed(dialog)).toEqual([
      ["Änderungsverlauf", "true"],
      ["Nutzungsbedingungen", "false"],
    ]);
    expect(await dialog.locator(".terms-content").count()).toBe(0);
    await page.close();
  });

  test("the usage note opens the terms even after the dialog was closed on the history", async () => {
    const page = await openPage("?info=changelog");
    const dialog = releaseDialog(page);
    await expect.poll(() => isModal(dialog)).toBe(true);
    await page.keyboard.press("Escape");
    expect(await dialog.evaluate((d: HTMLDialogElement) => d.open)).toBe(false);
    await page
      .locator(".usage-note")
      .getByRole("button", { name: "Nutzungsbedingungen" })
      .click();
    expect(await isModal(dialog)).toBe(true);
    expect(await heading(dialog)).toBe("Nutzungsbedingungen");
    const link = dialog.getByRole("link", { name: "Vollständiges Impressum" });
    expect(await link.getAttribute("target")).toBe("_blank");
    expect(await link.getAttribute("rel")).toContain("noreferrer");
    await page.close();
  });

  test.each(["Information schließen", "Schließen"])(
    "the button %j closes it",
    async (label) => {
      const page = await openPage("?info=changelog");
      const dialog = releaseDialog(page);
      await expect.poll(() => isModal(dialog)).toBe(true);
      await dialog.getByRole("button", { name: label, exact: true }).click();
      expect(await dialog.evaluate((d: HTMLDialogElement) => d.open)).toBe(
        false,
      );
      await page.close();
    },
  );
});

describe("help dialog", () => {
  test("opens from the welcome screen, asks eight closed questions, keeps their state", async () => {
    const page = await openPage();
    await page
      .getByRole("button", { name: "Formate, Datenschutz & häufige Fragen" })
      .click();
    const dialog = helpDialog(page);
    expect(await isModal(dialog)).toBe(true);
    expect(await heading(dialog)).toBe("Gut zu wissen");
    expect(await dialog.locator("p.muted").textContent()).toBe(
      "Ravelin · v0.1.3 · Entwicklungsstand",
    );
    const questions = dialog.locator("details");
    expect(await questions.count()).toBe(8);
    expect(await dialog.locator("details[open]").count()).toBe(0);
    await dialog.getByText("Welche Grenzen gelten?").click();
    await dialog.getByRole("button", { name: "Verstanden" }).click();
    expect(await dialog.evaluate((d: HTMLDialogElement) => d.open)).toBe(false);
    await page.getByRole("button", { name: "Datenschutz & Hilfe" }).click();
    expect(await isModal(dialog)).toBe(true);
    expect(
      await dialog.locator("details[open] summary").allTextContents(),
    ).toEqual(["Welche Grenzen gelten?"]);
    await page.close();
  });

  test.each(["Hilfe schließen", "Verstanden"])(
    "the button %j closes it",
    async (label) => {
      const page = await openPage();
      await page.getByRole("button", { name: "Hilfe", exact: true }).click();
      const dialog = helpDialog(page);
      expect(await isModal(dialog)).toBe(true);
      await dialog.getByRole("button", { name: label, exact: true }).click();
      expect(await dialog.evaluate((d: HTMLDialogElement) => d.open)).toBe(
        false,
      );
      await page.close();
    },
  );
});

describe("modal behaviour", () => {
  test.each([
    ["help", "Formate, Datenschutz & häufige Fragen"],
    ["release", "Was ist neu?"],
  ])("Escape closes the %s dialog", async (_, opener) => {
    const page = await openPage();
    await page.getByRole("button", { name: opener }).click();
    expect(await page.locator("dialog:modal").count()).toBe(1);
    await page.keyboard.press("Escape");
    expect(await page.locator("dialog[open]").count()).toBe(0);
    await page.close();
  });

  test("the rest of the window does not react while a dialog is open", async () => {
    const page = await openPage();
    const terms = page
      .locator(".usage-note")
      .getByRole("button", { name: "Nutzungsbedingungen" });
    await terms.scrollIntoViewIfNeeded();
    // Opened without scrolling, so the button stays where it was measured.
    await page
      .getByRole("button", { name: "Formate, Datenschutz & häufige Fragen" })
      .evaluate((button: HTMLButtonElement) => button.click());
    expect(await isModal(helpDialog(page))).toBe(true);
    const box = await terms.boundingBox();
    if (box === null) throw new Error("usage note not laid out");

    // Neither a click on the spot nor focus reaches the background.
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    expect(
      await releaseDialog(page).evaluate((d: HTMLDialogElement) => d.open),
    ).toBe(false);
    expect(
      await terms.evaluate((button: HTMLButtonElement) => {
        button.focus();
        return document.activeElement === button;
      }),
    ).toBe(false);
    // Tabbing stays in the dialog; past its end focus leaves the page, never the background.
    for (let i = 0; i < 15; i += 1) {
      await page.keyboard.press("Tab");
      const where = await page.evaluate(() => {
        const active = document.activeElement;
        if (active === null || active === document.body) return "outside";
        return active.closest("dialog") ? "dialog" : "background";
      });
      expect(where).not.toBe("background");
    }

    // Once the dialog is closed the same click reaches the button.
    await helpDialog(page).evaluate((dialog: HTMLDialogElement) =>
      dialog.close(),
    );
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    expect(await isModal(releaseDialog(page))).toBe(true);
    await page.close();
  });
});
