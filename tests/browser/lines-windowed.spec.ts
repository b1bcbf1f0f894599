import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { repoRoot } from "./support/server";
import { testSite } from "./support/site";
import { tabBar } from "./support/viewer";
import { largestInvoice } from "../../web/bench/search-keystroke.bench";
import { longInvoiceXml } from "../../web/src/app/print/testing/long-invoice";
import { describeCorpus } from "../../web/src/engine/testing/corpus";

/*
 * An invoice of 10,000 lines in the built page: its lines table holds only the rows
 * near the window, yet scrolling shows every line in its place, assistive technology
 * learns the whole row count, and printing puts every line on paper.
 */
const LINES = 10000;
const site = testSite();
let context: BrowserContext;
let page: Page;
const problems: string[] = [];

beforeAll(async () => {
  context = await site.browser.newContext({
    viewport: { width: 1440, height: 900 },
  });
  page = await context.newPage();
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  const sample = readFileSync(
    join(repoRoot, "web", "public", "beispiel.xml"),
    "utf8",
  );
  await page.goto(`${site.origin}/index.html`);
  await page.locator("main.welcome").waitFor();
  await page.setInputFiles('input[type="file"]', [
    {
      name: "gross.xml",
      mimeType: "application/xml",
      buffer: Buffer.from(largestInvoice(sample)),
    },
  ]);
  await page
    .locator(".import-progress")
    .waitFor({ state: "detached", timeout: 120000 });
  await page
    .locator(".invoice-paper tbody tr[aria-rowindex]")
    .first()
    .waitFor();
});

afterAll(async () => {
  await context?.close();
});

interface Shown {
  /** Row numbers (aria-rowindex) of the drawn rows, in page order. */
  numbers: number[];
  /** Pos. of the rows that reach into the window, by their row number. */
  visible: [number, string][];
  /** Whether drawn rows cover the window from the table's top (or the window's) down. */
  covered: boolean;
  widths: number[];
}

/** What the lines table in `where` shows now. */
function shown(where: string): Promise<Shown> {
  return page.evaluate((selector) => {
    const table = document.querySelector(`${selector} .table-scroll > table`)!;
    const rows = [
      ...table.querySelectorAll(":scope > tbody > tr[aria-rowindex]"),
    ];
    const inWindow = rows.filter((row) => {
      const box = row.getBoundingClientRect();
      return box.bottom > 0 && box.top < window.innerHeight;
    });
    const first = inWindow[0]?.getBoundingClientRect();
    const last = inWindow.at(-1)?.getBoundingClientRect();
    const tableBottom = table.getBoundingClientRect().bottom;
    const bodyTop = table.querySelector("tbody")!.getBoundingClientRect().top;
    return {
      numbers: rows.map((row) => Number(row.getAttribute("aria-rowindex"))),
      visible: inWindow.map((row) => [
        Number(row.getAttribute("aria-rowindex")),
        row.querySelector("td")!.textContent ?? "",
      ]),
      covered:
        first !== undefined &&
        last !== undefined &&
        first.top <= Math.max(0, bodyTop) + 0.5 &&
        last.bottom >= Math.min(window.innerHeight, tableBottom) - 0.5,
      widths: [...table.querySelectorAll("th")].map(
        (th) => th.getBoundingClientRect().width,
      ),
    };
  }, where);
}

const frame = () =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));

function expectInPlace(view: Shown): void {
  expect(view.numbers.length).toBeGreaterThan(5);
  expect(view.numbers.length).toBeLessThan(200);
  // Consecutive rows, each showing the line of its number.
  expect(view.numbers).toEqual(
    Array.from({ length: view.numbers.length }, (_, i) => view.numbers[0]! + i),
  );
  for (const [number, position] of view.visible)
    expect(position).toBe(String(number - 1));
  expect(view.covered).toBe(true);
}

/**
 * Scrolling back up from the end into rows never drawn: the rows in the window move by
 * the scroll and no more, though the rows drawn above them replace estimates by their
 * heights.
 */
async function expectSteadyUpwards(on: Page, where: string): Promise<void> {
  for (let step = 0; step < 30; step++) {
    const moved = await on.evaluate(async (selector) => {
      const rows = [
        ...document.querySelectorAll(`${selector} tbody tr[aria-rowindex]`),
      ];
      const held = rows.find((row) => row.getBoundingClientRect().top >= 0)!;
      const number = held.getAttribute("aria-rowindex");
      const before = held.getBoundingClientRect().top;
      window.scrollBy({ top: -300, behavior: "instant" });
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const after = document.querySelector(
        `${selector} tr[aria-rowindex="${number}"]`,
      )!;
      return after.getBoundingClientRect().top - before;
    }, where);
    // Scroll positions snap to device pixels.
    expect(Math.abs(moved - 300)).toBeLessThanOrEqual(1);
  }
}

describe("the lines table of a 10,000-line invoice", () => {
  it("tells assistive technology the row count and numbers each row it holds", async () => {
    const table = page.locator(".invoice-paper .table-scroll > table");
    expect(await table.getAttribute("aria-rowcount")).toBe(String(LINES + 1));
    expect(await table.locator("thead tr").getAttribute("aria-rowindex")).toBe(
      "1",
    );
    const view = await shown(".invoice-paper");
    expectInPlace(view);
    expect(view.numbers[0]).toBe(2);
    // Spacers are no rows to assistive technology: the table's rows are the header and
    // the drawn lines.
    const region = page.getByRole("region", { name: "Rechnungspositionen" });
    expect(await region.getByRole("row").count()).toBe(view.numbers.length + 1);
    expect(await region.getByRole("columnheader").allTextContents()).toEqual([
      "Pos.",
      "Bezeichnung",
      "Menge",
      "Einzelpreis",
      "USt.",
      "Netto",
    ]);
  });

  it("shows the right rows wherever the lines tab is scrolled, in columns that stay put", async () => {
    await tabBar(page)
      .getByRole("button", { name: /^Positionen/ })
      .click();
    await page.locator(".panel tbody tr[aria-rowindex]").first().waitFor();
    const top = await shown(".panel");
    expectInPlace(top);
    const height = await page.evaluate(
      () => document.documentElement.scrollHeight,
    );
    for (const share of [0.25, 0.5, 0.9, 0.1]) {
      await page.evaluate(
        (y) => window.scrollTo({ top: y, behavior: "instant" }),
        Math.round(height * share),
      );
      await frame();
      const view = await shown(".panel");
      expectInPlace(view);
      expect(view.widths).toEqual(top.widths);
      // Roughly where a table of equal rows has them.
      const middle = view.visible[Math.floor(view.visible.length / 2)]![0];
      expect(Math.abs(middle / LINES - share)).toBeLessThan(0.05);
    }
    // A screen at a time, as the keyboard scrolls: no line left out on the way.
    const seen = new Set<number>();
    await page.evaluate(() => window.scrollTo({ top: 0, behavior: "instant" }));
    for (let step = 0; step < 40; step++) {
      await frame();
      const view = await shown(".panel");
      expect(view.covered).toBe(true);
      for (const [number] of view.visible) seen.add(number);
      await page.evaluate(() =>
        window.scrollBy({ top: window.innerHeight - 50, behavior: "instant" }),
      );
    }
    const numbers = [...seen].sort((a, b) => a - b);
    expect(numbers).toEqual(
      Array.from({ length: numbers.length }, (_, i) => i + 2),
    );
    expect(numbers.length).toBeGreaterThan(300);
  });

  it("shows the last line at the end of the page (End key)", async () => {
    await page.locator(".panel .table-scroll").focus();
    await page.keyboard.press("End");
    await expect
      .poll(() =>
        page.evaluate((count) => {
          const row = document.querySelector(
            `.panel tr[aria-rowindex="${count + 1}"]`,
          );
          return (
            row !== null &&
            row.getBoundingClientRect().bottom <= window.innerHeight
          );
        }, LINES),
      )
      .toBe(true);
    const view = await shown(".panel");
    expectInPlace(view);
    expect(view.visible.at(-1)).toEqual([LINES + 1, String(LINES)]);

    await expectSteadyUpwards(page, ".panel");
  });

  it("prints every line through Drucken, in page-high tables each with its header", async () => {
    await page.evaluate(() => {
      const win = window as unknown as { printed?: unknown };
      window.print = () => {
        const copy = document.querySelector(".print-copy");
        win.printed = {
          heads: copy?.querySelectorAll("thead").length ?? 0,
          positions: [...(copy?.querySelectorAll("tbody tr") ?? [])].map(
            (row) => row.querySelector("td")?.textContent,
          ),
          texts: [...(copy?.querySelectorAll("tbody tr:first-child td") ?? [])]
            .slice(0, 6)
            .map((td) => td.textContent),
          spacers:
            copy?.querySelectorAll('tr[aria-hidden="true"]').length ?? -1,
          rowCount: copy?.querySelector("[aria-rowcount]") !== null,
        };
      };
    });
    await page.getByRole("button", { name: "Drucken" }).click();
    const printed = (await page
      .waitForFunction(
        () => (window as unknown as { printed?: unknown }).printed,
        undefined,
        {
          timeout: 120000,
        },
      )
      .then((handle) => handle.jsonValue())) as {
      heads: number;
      positions: string[];
      texts: string[];
      spacers: number;
      rowCount: boolean;
    };
    expect(printed.positions).toEqual(
      Array.from({ length: LINES }, (_, i) => String(i + 1)),
    );
    expect(printed.heads).toBeGreaterThan(100);
    expect(printed.texts).toEqual([
      "1",
      "Servicestunde",
      "– ",
      "85,00\u00a0€",
      "–",
      "170,00\u00a0€",
    ]);
    expect(printed.spacers).toBe(0);
    expect(printed.rowCount).toBe(false);
    expect(await page.locator(".print-copy").count()).toBe(0);
  });

  it("holds every line while the browser prints the page itself", async () => {
    const count = () => page.locator(".invoice-paper tbody tr").count();
    await page.evaluate(() => window.dispatchEvent(new Event("beforeprint")));
    expect(await count()).toBe(LINES);
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    await expect.poll(count).toBeLessThan(200);
    expect(problems).toEqual([]);
  });
});

describeCorpus("a long lines table of a real invoice's lines", () => {
  it("lays its drawn rows out as the table of all rows would", async () => {
    const other = await context.newPage();
    await other.goto(`${site.origin}/index.html`);
    await other.locator("main.welcome").waitFor();
    await other.setInputFiles('input[type="file"]', [
      {
        name: "lang.xml",
        mimeType: "application/xml",
        buffer: Buffer.from(longInvoiceXml(400)),
      },
    ]);
    await other
      .locator(".invoice-paper tbody tr[aria-rowindex]")
      .first()
      .waitFor();
    // Column widths and the drawn rows' heights, by row number.
    const layout = () =>
      other.evaluate(() => {
        const table = document.querySelector(
          ".invoice-paper .table-scroll > table",
        )!;
        const rows = [...table.querySelectorAll(":scope > tbody > tr")].slice(
          0,
          30,
        );
        return {
          widths: [...table.querySelectorAll("th")].map(
            (th) => th.getBoundingClientRect().width,
          ),
          heights: rows.map((row) => row.getBoundingClientRect().height),
          texts: rows.map((row) => row.textContent),
        };
      });
    /** The drawn rows' layout against that of the table of all rows, at this size. */
    const expectAsFullTable = async () => {
      const windowed = await layout();
      expect(windowed.texts.join("")).toContain("PATAT FRITES 10MM 10KG");
      // While the page is printed the table holds all its rows, laid out by the browser alone.
      await other.evaluate(() =>
        window.dispatchEvent(new Event("beforeprint")),
      );
      expect(await other.locator(".invoice-paper tbody tr").count()).toBe(400);
      const full = await layout();
      expect(full.texts).toEqual(windowed.texts);
      windowed.widths.forEach((width, i) =>
        expect(width).toBeCloseTo(full.widths[i]!, 0),
      );
      windowed.heights.forEach((height, i) =>
        expect(height).toBeCloseTo(full.heights[i]!, 0),
      );
      await other.evaluate(() => window.dispatchEvent(new Event("afterprint")));
      await expect
        .poll(() => other.locator(".invoice-paper tbody tr").count())
        .toBeLessThan(200);
    };
    await expectAsFullTable();
    // A narrower window measures the widths anew.
    await other.setViewportSize({ width: 1100, height: 800 });
    await other.evaluate(
      () =>
        new Promise((resolve) =>
          requestAnimationFrame(() => requestAnimationFrame(resolve)),
        ),
    );
    await expectAsFullTable();
    await other.evaluate(() =>
      window.scrollTo({ top: 1e9, behavior: "instant" }),
    );
    await other.locator('.invoice-paper tr[aria-rowindex="401"]').waitFor();
    // The totals below fill the window at the page's end: the last line to its bottom.
    await other.evaluate(() =>
      document
        .querySelector('.invoice-paper tr[aria-rowindex="401"]')!
        .scrollIntoView({ block: "end", behavior: "instant" }),
    );
    await expectSteadyUpwards(other, ".invoice-paper");
    await other.close();
  });
});

/** The sample invoice with `count` lines; every third has a description of 10 to 69 words. */
function unevenInvoice(sample: string, count: number): string {
  const start = sample.indexOf("<cac:InvoiceLine>");
  const end =
    sample.indexOf("</cac:InvoiceLine>", start) + "</cac:InvoiceLine>".length;
  const line = sample
    .slice(start, end)
    .replace(/<cbc:Description>.*?<\/cbc:Description>/, "")
    .replace(/\n\s*/g, "");
  const vocabulary = ["Wartung", "Einrichtung", "Kabel", "Montage", "Anfahrt"];
  const lines = Array.from({ length: count }, (_, index) => {
    const words = index % 3 === 2 ? 10 + ((index * 7) % 60) : 0;
    const text = Array.from(
      { length: words },
      (_, k) => vocabulary[(index + k) % vocabulary.length],
    ).join(" ");
    const numbered = line.replace(
      "<cbc:ID>1</cbc:ID>",
      `<cbc:ID>${index + 1}</cbc:ID>`,
    );
    return words === 0
      ? numbered
      : numbered.replace(
          "<cac:Item>",
          `<cac:Item><cbc:Description>${text}</cbc:Description>`,
        );
  });
  const last =
    sample.lastIndexOf("</cac:InvoiceLine>") + "</cac:InvoiceLine>".length;
  return sample.slice(0, start) + lines.join("") + sample.slice(last);
}

describe("a long lines table whose rows wrap to many heights", () => {
  const COUNT = 3000;
  let uneven: Page;

  beforeAll(async () => {
    uneven = await context.newPage();
    await uneven.goto(`${site.origin}/index.html`);
    await uneven.locator("main.welcome").waitFor();
    const sample = readFileSync(
      join(repoRoot, "web", "public", "beispiel.xml"),
      "utf8",
    );
    await uneven.setInputFiles('input[type="file"]', [
      {
        name: "ungleich.xml",
        mimeType: "application/xml",
        buffer: Buffer.from(unevenInvoice(sample, COUNT)),
      },
    ]);
    await uneven
      .locator(".invoice-paper tbody tr[aria-rowindex]")
      .first()
      .waitFor();
    await tabBar(uneven)
      .getByRole("button", { name: /^Positionen/ })
      .click();
    await uneven.locator(".panel tbody tr[aria-rowindex]").first().waitFor();
  });

  afterAll(async () => {
    await uneven?.close();
  });

  /** Waits until the page stops scrolling; where it stands, and whether the last line is in the window. */
  const settled = () =>
    uneven.evaluate(async (count) => {
      const frame = () =>
        new Promise((resolve) => requestAnimationFrame(resolve));
      let still = 0;
      let last = window.scrollY;
      while (still < 10) {
        await frame();
        still = window.scrollY === last ? still + 1 : 0;
        last = window.scrollY;
      }
      const row = document.querySelector(
        `.panel tr[aria-rowindex="${count + 1}"]`,
      );
      const box = row?.getBoundingClientRect();
      return {
        y: window.scrollY,
        lastLine:
          box !== undefined && box.top >= 0 && box.bottom <= window.innerHeight,
        atEnd:
          window.scrollY + window.innerHeight >=
          document.documentElement.scrollHeight - 1,
      };
    }, COUNT);

  const home = () =>
    uneven.evaluate(() => window.scrollTo({ top: 0, behavior: "instant" }));

  it.each([
    ["the End key", () => uneven.keyboard.press("End")],
    [
      "scrolling to the end at once",
      () =>
        uneven.evaluate(() =>
          window.scrollTo({ top: 1e9, behavior: "instant" }),
        ),
    ],
  ] as const)("shows the last line after %s", async (_, toEnd) => {
    await home();
    await uneven.locator(".panel .table-scroll").focus();
    await toEnd();
    const end = await settled();
    expect(end.lastLine).toBe(true);
    expect(end.atEnd).toBe(true);
  });

  it("leaves the End key to a text field", async () => {
    await home();
    const search = uneven.getByRole("searchbox", {
      name: "Rechnungen durchsuchen",
    });
    await search.fill("ungleich");
    await search.press("Home");
    await search.press("End");
    expect(
      await search.evaluate((input: HTMLInputElement) => input.selectionStart),
    ).toBe(8);
    expect((await settled()).y).toBe(0);
  });
});
