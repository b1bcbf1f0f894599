import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { readFile } from "node:fs/promises";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { artifactPath } from "./support/browser";
import { buildHarness } from "./support/harness";
import { testSite } from "./support/site";

const site = testSite(() =>
  buildHarness(new URL("./page-report-harness/", import.meta.url), [react(), tailwindcss()]),
);

async function open(
  width: number,
): Promise<{ page: Page; problems: string[] }> {
  const page = await site.browser.newPage({
    viewport: { width, height: 1000 },
    acceptDownloads: true,
  });
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => {
    if (
      message.type() === "error" &&
      !message.text().startsWith("Failed to load resource")
    ) {
      problems.push(message.text());
    }
  });
  // The browser's own favicon request is the only file the test page lacks.
  page.on("response", (response) => {
    if (response.status() >= 400 && !response.url().endsWith("/favicon.ico")) {
      problems.push(`${response.status()} ${response.url()}`);
    }
  });
  await page.goto(`${site.origin}/index.html`);
  await page.locator("section.validation").first().waitFor();
  return { page, problems };
}

function computed(page: Page, selector: string, properties: string[]) {
  return page
    .locator(selector)
    .first()
    .evaluate((element, names) => {
      const style = getComputedStyle(element);
      return Object.fromEntries(
        names.map((name) => [name, style.getPropertyValue(name)]),
      );
    }, properties);
}

describe("the check report view in the browser", () => {
  it("renders under the policy with errors open and the severities marked", async () => {
    const { page, problems } = await open(1600);
    const official = page.locator('[data-case="official"]');
    const findings = await official.locator("details").evaluateAll((elements) =>
      elements.map((element) => ({
        className: element.className,
        open: (element as HTMLDetailsElement).open,
        border: getComputedStyle(element).borderLeftColor,
        width: getComputedStyle(element).borderLeftWidth,
      })),
    );
    expect(findings).toEqual([
      {
        className: "finding error",
        open: true,
        border: "rgb(198, 70, 64)",
        width: "3px",
      },
      {
        className: "finding warning",
        open: false,
        border: "rgb(211, 163, 70)",
        width: "3px",
      },
      {
        className: "finding information",
        open: false,
        border: "rgb(4, 100, 159)",
        width: "3px",
      },
    ]);
    const columns = await computed(page, '[data-case="official"] .check-grid', [
      "grid-template-columns",
    ]);
    expect(columns["grid-template-columns"]!.split(" ")).toHaveLength(2);
    expect(
      await computed(page, '[data-case="official"] .check-card svg.lucide', [
        "width",
        "height",
      ]),
    ).toEqual({ width: "14px", height: "14px" });
    expect(
      await computed(
        page,
        '[data-case="official"] .validation > button svg.lucide',
        ["width", "stroke-width"],
      ),
    ).toEqual({ width: "17px", "stroke-width": "1.7px" });
    // Without its action, and while busy, the validate-all button is disabled.
    const validateAll = page.getByRole("button", {
      name: "Alle Rechnungen mit Normvalidator prüfen",
    });
    expect(
      await validateAll.evaluateAll((buttons) =>
        buttons.map((b) => (b as HTMLButtonElement).disabled),
      ),
    ).toEqual([true, true]);
    expect(
      await computed(page, '[data-case="failed"] .validation + button', [
        "opacity",
        "cursor",
      ]),
    ).toEqual({
      opacity: "0.5",
      cursor: "not-allowed",
    });
    await page.screenshot({
      path: artifactPath("page-report-light.png"),
      fullPage: true,
    });
    expect(problems).toEqual([]);
    await page.close();
  });

  it("stacks the step cards in one column at 1150 px and takes the dark colours", async () => {
    const { page } = await open(1150);
    const columns = await computed(page, ".check-grid", [
      "grid-template-columns",
    ]);
    expect(columns["grid-template-columns"]!.split(" ")).toHaveLength(1);
    await page.evaluate(() =>
      document.documentElement.setAttribute("data-theme", "dark"),
    );
    expect(
      await computed(page, ".validation", ["background-color", "color"]),
    ).toEqual({
      "background-color": "rgb(23, 43, 58)",
      color: "rgb(230, 238, 244)",
    });
    expect(
      await computed(page, '[data-case="official"] .section-heading > .badge', [
        "color",
        "background-color",
        "border-top-color",
      ]),
    ).toEqual({
      color: "rgb(255, 186, 181)",
      "background-color": "rgb(66, 36, 35)",
      "border-top-color": "rgb(120, 67, 65)",
    });
    expect(
      await computed(page, '[data-case="failed"] .validation > .notice', [
        "color",
      ]),
    ).toEqual({
      color: "rgb(244, 214, 154)",
    });
    await page.screenshot({
      path: artifactPath("page-report-dark.png"),
      fullPage: true,
    });
    await page.close();
  });

  it("saves the official report through the webview's download", async () => {
    const { page } = await open(1600);
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "Original-Prüfbericht" }).click(),
    ]);
    expect(download.suggestedFilename()).toBe("original-pruefbericht.xml");
    const saved = await readFile((await download.path())!, "utf8");
    expect(saved).toBe(
      '<?xml version="1.0"?><rep:report xmlns:rep="urn:test"/>',
    );
    // Only the report that holds an official report offers the button.
    expect(
      await page.getByRole("button", { name: "Original-Prüfbericht" }).count(),
    ).toBe(1);
    await page.close();
  });
});
