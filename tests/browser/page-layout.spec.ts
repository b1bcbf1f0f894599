import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { cp, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { artifactPath } from "./support/browser";
import { fillTemporaryFolder } from "./support/harness";
import { distDir } from "./support/server";
import { testSite } from "./support/site";

/*
 * The stylesheet is checked on pages of marked-up regions, served beside a copy of the
 * built files, so that the test pages never enter the embedded set.
 */
const fixtureDir = new URL("./fixtures/", import.meta.url);
const fixtures = ["page-session.html", "page-welcome.html"];

const site = testSite(() =>
  fillTemporaryFolder("ravelin-page-", async (root) => {
    await cp(distDir, root, { recursive: true });
    const index = await readFile(join(distDir, "index.html"), "utf8");
    const stylesheet = index.match(
      /<link rel="stylesheet"[^>]* href="([^"]+)"/,
    )?.[1];
    if (!stylesheet) throw new Error("the built page names no stylesheet");
    for (const name of fixtures) {
      const html = await readFile(new URL(name, fixtureDir), "utf8");
      await writeFile(join(root, name), html.replace("%STYLESHEET%", stylesheet));
    }
  }),
);

async function open(name: string, width: number, height = 900): Promise<Page> {
  const page = await site.browser.newPage({ viewport: { width, height } });
  await page.goto(`${site.origin}/${name}`);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

/** Computed values of the first element that matches each selector. */
function styles(
  page: Page,
  probes: Record<string, [selector: string, property: string]>,
) {
  return page.evaluate((entries) => {
    const result: Record<string, string> = {};
    for (const [key, [selector, property]] of Object.entries(entries)) {
      const element = document.querySelector(selector);
      result[key] = element
        ? getComputedStyle(element).getPropertyValue(property)
        : "missing";
    }
    return result;
  }, probes);
}

function box(page: Page, selector: string) {
  return page
    .locator(selector)
    .first()
    .evaluate((element) => {
      const rect = element.getBoundingClientRect();
      return {
        top: rect.top,
        bottom: rect.bottom,
        left: rect.left,
        width: rect.width,
      };
    });
}

function gridColumns(value: string): number {
  return value.split(" ").filter((part) => part.endsWith("px")).length;
}

describe("the session layout by window width", () => {
  const widths = [
    {
      width: 1600,
      sidebar: 350,
      content: "30px 50px",
      paper: "40px 48px",
      checkColumns: 2,
      addressColumns: 3,
      indicator: "flex",
      footerMiddle: "block",
      toolbarText: "14px",
    },
    {
      width: 1500,
      sidebar: 320,
      content: "23px 30px 36px",
      paper: "34px",
      checkColumns: 2,
      addressColumns: 3,
      indicator: "flex",
      footerMiddle: "block",
      toolbarText: "14px",
    },
    {
      width: 1150,
      sidebar: 280,
      content: "20px",
      paper: "24px 20px",
      checkColumns: 1,
      addressColumns: 2,
      indicator: "none",
      footerMiddle: "none",
      toolbarText: "0px",
    },
  ];

  it.each(widths)(
    "at $width px: session list $sidebar px, content padding $content",
    async (expected) => {
      const page = await open("page-session.html", expected.width);
      expect((await box(page, ".sidebar")).width).toBe(expected.sidebar);
      const computed = await styles(page, {
        content: [".document-content", "padding"],
        paper: [".invoice-paper", "padding"],
        checks: [".check-grid", "grid-template-columns"],
        address: [".address-grid", "grid-template-columns"],
        indicator: [".local-indicator", "display"],
        footerMiddle: [".app-footer > :nth-child(2)", "display"],
        toolbarText: [".document-actions > button", "font-size"],
        header: [".app-header", "height"],
        headerPadding: [".app-header", "padding"],
      });
      expect(computed.content).toBe(expected.content);
      expect(computed.paper).toBe(expected.paper);
      expect(gridColumns(computed.checks!)).toBe(expected.checkColumns);
      expect(gridColumns(computed.address!)).toBe(expected.addressColumns);
      expect(computed.indicator).toBe(expected.indicator);
      expect(computed.footerMiddle).toBe(expected.footerMiddle);
      expect(computed.toolbarText).toBe(expected.toolbarText);
      expect(computed.header).toBe("76px");
      expect(computed.headerPadding).toBe("0px 28px");
      if (expected.width === 1150) {
        // The invoice data spans the two address columns; totals stack below the notes.
        const meta = await box(page, ".invoice-meta");
        const address = await box(page, ".address");
        expect(meta.top).toBeGreaterThan(address.bottom);
        const totals = await box(page, ".invoice-bottom .totals");
        expect(totals.top).toBeGreaterThan(
          (await box(page, ".payment-notes")).bottom - 1,
        );
        expect(totals.width).toBeLessThanOrEqual(350);
      }
      await page.screenshot({
        path: artifactPath(`page-session-${expected.width}.png`),
        fullPage: true,
      });
      await page.close();
    },
  );

  it("at 760 px the session list becomes a strip of cards above the document", async () => {
    const page = await open("page-session.html", 760);
    const sidebar = await box(page, ".sidebar");
    const main = await box(page, ".invoice-main");
    expect(sidebar.bottom).toBeLessThanOrEqual(main.top);
    expect(sidebar.width).toBe(760);
    const computed = await styles(page, {
      list: [".invoice-list", "flex-direction"],
      listHeight: [".invoice-list", "max-height"],
      card: [".invoice-list-item", "flex-basis"],
      activeBottom: [".invoice-list-item.active", "border-bottom-width"],
      activeLeft: [".invoice-list-item.active", "border-left-width"],
      filters: [".filters", "grid-template-columns"],
      header: [".app-header", "height"],
      headerPadding: [".app-header", "padding"],
      logo: [".brand img", "width"],
      icon: [".product-icon", "width"],
      subtitle: [".product-name > span", "display"],
      helpText: [".help-button", "font-size"],
      portal: [".portal-link", "display"],
      themeButton: [".header-actions .icon-button", "display"],
      exportText: [".export-menu > summary", "font-size"],
      comparison: [".comparison", "grid-template-columns"],
      toastBottom: [".toast", "bottom"],
      toastWidth: [".toast", "width"],
      progressWrap: [".import-progress", "flex-wrap"],
      pdfWrap: [".pdf-controls", "flex-wrap"],
      viewOptions: [".view-options", "font-size"],
      footer: [".app-footer", "flex-direction"],
    });
    expect(computed).toEqual({
      list: "row",
      listHeight: "190px",
      card: "265px",
      activeBottom: "3px",
      activeLeft: "1px",
      filters: expect.stringMatching(/^\S+px \S+px$/),
      header: "70px",
      headerPadding: "0px 16px",
      logo: "105px",
      icon: "28px",
      subtitle: "none",
      helpText: "0px",
      portal: "none",
      themeButton: "none",
      exportText: "0px",
      comparison: expect.stringMatching(/^\S+px$/),
      toastBottom: "14px",
      toastWidth: "736px",
      progressWrap: "wrap",
      pdfWrap: "wrap",
      viewOptions: "10px",
      footer: "column",
    });
    // The strip scrolls sideways inside itself rather than widening the page.
    const strip = await page
      .locator(".invoice-list")
      .evaluate((list) => ({
        scroll: list.scrollWidth,
        client: list.clientWidth,
      }));
    expect(strip.scroll).toBeGreaterThan(strip.client);
    await page.screenshot({ path: artifactPath("page-session-760.png") });
    await page.close();
  });

  it("at 420 px the maker's logo and the divider of the product name are gone", async () => {
    const page = await open("page-session.html", 420);
    const computed = await styles(page, {
      brand: [".brand", "display"],
      divider: [".product-name", "border-left-width"],
      dividerPadding: [".product-name", "padding-left"],
    });
    expect(computed).toEqual({
      brand: "none",
      divider: "0px",
      dividerPadding: "0px",
    });
    // A wide lines table scrolls inside its wrapper, not the page.
    const table = await page
      .locator(".table-scroll")
      .first()
      .evaluate((wrapper) => ({
        scroll: wrapper.scrollWidth,
        client: wrapper.clientWidth,
      }));
    expect(table.scroll).toBeGreaterThanOrEqual(570);
    expect(table.client).toBeLessThan(570);
    expect(
      await page.evaluate(() => document.documentElement.scrollWidth),
    ).toBe(420);
    await page.screenshot({ path: artifactPath("page-narrow.png") });
    await page.close();
  });
});

describe("the welcome layout by window width", () => {
  it.each([
    {
      width: 1600,
      header: "86px",
      padding: "0px 64px",
      heading: "50px",
      features: 3,
    },
    {
      width: 760,
      header: "70px",
      padding: "0px 16px",
      heading: "34px",
      features: 1,
    },
  ])("at $width px", async (expected) => {
    const page = await open("page-welcome.html", expected.width);
    const computed = await styles(page, {
      header: [".app-header", "height"],
      padding: [".app-header", "padding"],
      heading: [".welcome h1", "font-size"],
      headingFont: [".welcome h1", "font-family"],
      features: [".feature-row", "grid-template-columns"],
      dropBorder: [".drop-zone", "border-top-style"],
      dropWidth: [".drop-zone", "max-width"],
      mobileBreak: [".mobile-break", "display"],
    });
    expect(computed.header).toBe(expected.header);
    expect(computed.padding).toBe(expected.padding);
    expect(computed.heading).toBe(expected.heading);
    expect(computed.headingFont).toMatch(/^Montserrat/);
    expect(gridColumns(computed.features!)).toBe(expected.features);
    expect(computed.dropBorder).toBe("dashed");
    expect(computed.dropWidth).toBe("680px");
    expect(computed.mobileBreak).toBe(
      expected.width === 760 ? "inline" : "none",
    );
    // The footer stands at the bottom of a short page.
    const footer = await box(page, ".app-footer");
    expect(footer.bottom).toBeGreaterThanOrEqual(900 - 1);
    await page.screenshot({
      path: artifactPath(`page-welcome-${expected.width}.png`),
    });
    await page.close();
  });
});

describe("themes", () => {
  const probes: Record<string, [string, string]> = {
    body: ["body", "background-color"],
    text: ["body", "color"],
    paper: [".app-header", "background-color"],
    muted: [".muted", "color"],
    line: [".sidebar", "border-right-color"],
    active: [".invoice-list-item.active", "background-color"],
    activeMark: [".invoice-list-item.active", "border-left-color"],
    passed: [".badge.passed", "background-color"],
    failedText: [".badge.failed", "color"],
    notice: [".validation > .notice", "background-color"],
    noticeError: [".notice.error", "background-color"],
    errorMark: [".finding.error", "border-left-color"],
    warningMark: [".finding.warning", "border-left-color"],
    exportButton: [".export-menu > summary", "background-color"],
    exportBorder: [".export-menu > summary", "border-top-color"],
    exportText: [".export-menu > summary", "color"],
    logoPlate: [".brand img", "background-color"],
    toast: [".toast", "background-color"],
  };
  const light = {
    body: "rgb(245, 248, 251)",
    text: "rgb(23, 47, 64)",
    paper: "rgb(255, 255, 255)",
    muted: "rgb(82, 102, 116)",
    line: "rgb(223, 231, 238)",
    active: "rgb(234, 244, 251)",
    activeMark: "rgb(4, 100, 159)",
    passed: "rgb(237, 248, 241)",
    failedText: "rgb(167, 44, 43)",
    notice: "rgb(255, 248, 232)",
    noticeError: "rgb(255, 241, 240)",
    errorMark: "rgb(198, 70, 64)",
    warningMark: "rgb(211, 163, 70)",
    exportButton: "rgb(4, 100, 159)",
    exportBorder: "rgb(4, 100, 159)",
    exportText: "rgb(255, 255, 255)",
    logoPlate: "rgba(0, 0, 0, 0)",
    toast: "rgb(18, 52, 74)",
  };
  const dark = {
    body: "rgb(15, 30, 41)",
    text: "rgb(230, 238, 244)",
    paper: "rgb(23, 43, 58)",
    muted: "rgb(168, 189, 204)",
    line: "rgb(49, 70, 86)",
    active: "rgb(24, 59, 81)",
    activeMark: "rgb(101, 197, 241)",
    passed: "rgb(24, 60, 45)",
    failedText: "rgb(255, 186, 181)",
    notice: "rgb(51, 46, 32)",
    noticeError: "rgb(255, 241, 240)",
    errorMark: "rgb(198, 70, 64)",
    warningMark: "rgb(211, 163, 70)",
    exportButton: "rgb(4, 100, 159)",
    exportBorder: "rgb(38, 141, 196)",
    exportText: "rgb(255, 255, 255)",
    logoPlate: "rgb(255, 255, 255)",
    toast: "rgb(18, 52, 74)",
  };

  it("switches every region at once with data-theme and back", async () => {
    const page = await open("page-session.html", 1600);
    expect(await styles(page, probes)).toEqual(light);
    await page.evaluate(() =>
      document.documentElement.setAttribute("data-theme", "dark"),
    );
    expect(await styles(page, probes)).toEqual(dark);
    await page.screenshot({
      path: artifactPath("page-dark.png"),
      fullPage: true,
    });
    await page.evaluate(() =>
      document.documentElement.setAttribute("data-theme", "light"),
    );
    expect(await styles(page, probes)).toEqual(light);
    await page.evaluate(() =>
      document.documentElement.setAttribute("data-theme", "dark"),
    );
    await page.evaluate(() =>
      document.documentElement.removeAttribute("data-theme"),
    );
    expect(await styles(page, probes)).toEqual(light);
    await page.screenshot({
      path: artifactPath("page-light.png"),
      fullPage: true,
    });
    await page.close();
  });

  it("applies to the real start page as well", async () => {
    const page = await site.browser.newPage({
      viewport: { width: 1150, height: 700 },
    });
    await page.goto(`${site.origin}/index.html`);
    const colours = () =>
      styles(page, {
        body: ["body", "background-color"],
        text: ["body", "color"],
      });
    expect(await colours()).toEqual({ body: light.body, text: light.text });
    await page.evaluate(() =>
      document.documentElement.setAttribute("data-theme", "dark"),
    );
    expect(await colours()).toEqual({ body: dark.body, text: dark.text });
    await page.close();
  });
});

describe("print", () => {
  const hidden = [
    ".app-header",
    ".sidebar",
    ".app-footer",
    ".release-actions",
    ".document-toolbar",
    ".document-status",
    ".tabs",
    ".view-options",
    ".quick-copy",
    ".toast",
    ".no-print",
    ".import-progress",
    "dialog",
    ".validator-option",
  ];

  it("prints only the invoice paper, black on white, whatever the theme", async () => {
    const page = await open("page-session.html", 1150);
    await page.evaluate(() => {
      document.documentElement.setAttribute("data-theme", "dark");
      document.querySelector("dialog")?.show();
    });
    await page.emulateMedia({ media: "print" });
    const displays = await page.evaluate(
      (selectors) =>
        selectors.map((selector) => {
          const element = document.querySelector(selector);
          return [
            selector,
            element ? getComputedStyle(element).display : "missing",
          ];
        }),
      hidden,
    );
    expect(displays).toEqual(hidden.map((selector) => [selector, "none"]));
    const computed = await styles(page, {
      body: ["body", "background-color"],
      text: [".invoice-paper", "color"],
      paperShadow: [".invoice-paper", "box-shadow"],
      paperBorder: [".invoice-paper", "border-top-width"],
      paperPadding: [".invoice-paper", "padding"],
      paperOverflow: [".invoice-paper", "overflow"],
      workspace: [".workspace", "display"],
      contentPadding: [".document-content", "padding"],
      mainHeight: [".invoice-main", "min-height"],
      tableWidth: [".invoice-paper table", "min-width"],
      tableText: [".invoice-paper table", "font-size"],
      header: [".invoice-paper thead", "display"],
      rowBreak: [".invoice-paper tbody tr", "break-inside"],
      addressBreak: [".address-grid", "break-inside"],
      totalsBreak: [".totals", "break-inside"],
      scroll: [".table-scroll", "overflow-x"],
      bottom: [".invoice-bottom", "grid-template-columns"],
      address: [".address-grid", "grid-template-columns"],
      footer: [".paper-footer", "font-size"],
      copyButton: [".copy-value", "border-top-width"],
      copyIcon: [".copy-value svg", "display"],
      link: ["a", "color"],
    });
    expect(computed).toEqual({
      body: "rgb(255, 255, 255)",
      text: "rgb(0, 0, 0)",
      paperShadow: "none",
      paperBorder: "0px",
      paperPadding: "0px",
      paperOverflow: "visible",
      workspace: "block",
      contentPadding: "0px",
      mainHeight: "0px",
      tableWidth: "0px",
      tableText: "9px",
      header: "table-header-group",
      rowBreak: "avoid",
      addressBreak: "avoid",
      totalsBreak: "avoid",
      scroll: "visible",
      bottom: expect.stringMatching(/ 300px$/),
      address: expect.stringMatching(/^\S+px \S+px \S+px$/),
      footer: "8px",
      copyButton: "0px",
      copyIcon: "none",
      link: "rgb(0, 0, 0)",
    });
    // The wide table shrinks to the page instead of scrolling.
    const table = await page
      .locator(".table-scroll")
      .first()
      .evaluate((wrapper) => ({
        scroll: wrapper.scrollWidth,
        client: wrapper.clientWidth,
      }));
    expect(table.scroll).toBe(table.client);
    await page.screenshot({
      path: artifactPath("page-print.png"),
      fullPage: true,
    });
    await page.close();
  });
});

describe("motion", () => {
  it("turns the validation icon once per 1.5 s, and not at all for reduced motion", async () => {
    const page = await open("page-session.html", 1600);
    const motion = () =>
      styles(page, {
        duration: [".spin", "animation-duration"],
        timing: [".spin", "animation-timing-function"],
        count: [".spin", "animation-iteration-count"],
        scroll: ["html", "scroll-behavior"],
      });
    expect(await motion()).toEqual({
      duration: "1.5s",
      timing: "linear",
      count: "infinite",
      scroll: "smooth",
    });
    await page.emulateMedia({ reducedMotion: "reduce" });
    const reduced = await motion();
    expect(parseFloat(reduced.duration!)).toBeLessThan(0.001);
    expect(reduced.scroll).toBe("auto");
    await page.close();
  });

  it("keeps the skip link above the window until it has the focus", async () => {
    const page = await open("page-session.html", 1600);
    expect((await box(page, ".skip-link")).bottom).toBeLessThanOrEqual(0);
    await page.keyboard.press("Tab");
    expect((await box(page, ".skip-link")).top).toBe(4);
    const outline = await styles(page, {
      style: [".skip-link", "outline-style"],
      width: [".skip-link", "outline-width"],
      offset: [".skip-link", "outline-offset"],
      colour: [".skip-link", "outline-color"],
    });
    expect(outline).toEqual({
      style: "solid",
      width: "3px",
      offset: "3px",
      colour: "rgb(41, 171, 226)",
    });
    await page.close();
  });
});
