import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artifactPath } from "./support/browser";
import { markedPdf, pdfWithPages, markedContent } from "./pdfview-harness/pdfs";
import {
  click,
  darkMarkers,
  expectIntact,
  HarnessSession,
  reading,
  settled,
  show,
} from "./pdfview-harness/session";

const CANNOT_SHOW = "PDF kann nicht sicher angezeigt werden.";
const CANNOT_DRAW = "Diese PDF-Seite kann nicht gerendert werden.";

const session = HarnessSession.forTests();

async function viewOf(pdf: Uint8Array): Promise<Page> {
  const page = await session.open();
  await show(page, "pdf", pdf);
  await settled(page);
  return page;
}

describe("loading", () => {
  it("fetches the view and pdf.js only when a PDF is first shown", async () => {
    const page = await session.open();
    const before = session.requests.length;
    const pdfFiles = (from: number) =>
      session.requests
        .slice(from)
        .filter(({ url }) => /PdfView|pdf(js)?\.worker|pdfjs\//.test(url));
    expect(pdfFiles(0)).toEqual([]);
    // Hold the view's chunk back to see what stands in its place meanwhile.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route(/PdfView[^/]*\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    await show(page, "pdf", markedPdf(1));
    await page.waitForSelector("text=PDF-Vorschau wird geladen …");
    expect(
      await page.getAttribute("text=PDF-Vorschau wird geladen …", "role"),
    ).toBe("status");
    release();
    await settled(page);
    const fetched = pdfFiles(before);
    expect(fetched.some(({ url }) => /PdfView[^/]*\.js$/.test(url))).toBe(true);
    // The view's worker, which holds pdf.js's worker module behind a budget.
    expect(
      fetched.some(({ url }) => /pdf(js)?\.worker[^/]*\.m?js$/.test(url)),
    ).toBe(true);
    // Helvetica comes from the embedded standard fonts, not from the system.
    expect(
      fetched
        .filter(({ url }) => url.includes("/pdfjs/standard_fonts/"))
        .map((r) => r.status),
    ).toContain(200);
    expect(fetched.every(({ status }) => status === 200)).toBe(true);
    await page.close();
  });
});

describe("a one-page PDF", () => {
  it("shows page 1 of 1 at 120 % with both page buttons disabled", async () => {
    const page = await viewOf(markedPdf(1));
    expect(await reading(page)).toEqual({
      pageText: "Seite 1 / 1",
      scale: "120 %",
      alert: null,
      // 595 × 842 at 1.2, one canvas pixel per viewport unit
      canvas: [714, 1011],
      canvasLabel:
        "Original-PDF, Seite 1. Strukturierte Daten stehen in den anderen Tabs zur Verfügung.",
      disabled: {
        "Vorherige Seite": true,
        "Nächste Seite": true,
        Verkleinern: false,
        Vergrößern: false,
      },
    });
    expect(await darkMarkers(page, 1.2)).toEqual([0]);
    expect(
      await page.textContent("section[aria-label='Original-PDF'] > p.muted"),
    ).toBe(
      "Aktive PDF-Inhalte, Links, Skripte und Formulare werden nicht ausgeführt. Die Vorschau ist keine PDF/A-Prüfung.",
    );
    await page.screenshot({ path: artifactPath("pdfview-one-page.png") });
    await expectIntact(page);
    await page.close();
  });
});

describe("paging", () => {
  it("walks a 3-page PDF forth and back", async () => {
    const page = await viewOf(markedPdf(3));
    const seen: [string, number[], boolean, boolean][] = [];
    const note = async () => {
      await settled(page);
      const { pageText, disabled } = await reading(page);
      seen.push([
        pageText,
        await darkMarkers(page, 1.2),
        disabled["Vorherige Seite"]!,
        disabled["Nächste Seite"]!,
      ]);
    };
    await note();
    for (const label of [
      "Nächste Seite",
      "Nächste Seite",
      "Vorherige Seite",
      "Vorherige Seite",
    ]) {
      await click(page, label);
      await note();
    }
    expect(seen).toEqual([
      ["Seite 1 / 3", [0], true, false],
      ["Seite 2 / 3", [1], false, false],
      ["Seite 3 / 3", [2], false, true],
      ["Seite 2 / 3", [1], false, false],
      ["Seite 1 / 3", [0], true, false],
    ]);
    await page.close();
  });

  it("shows only the last page asked for when paging fast", async () => {
    const page = await viewOf(markedPdf(12));
    // Eleven clicks in one go, without waiting for any drawing.
    await page.evaluate(() => {
      const next = document.querySelector<HTMLButtonElement>(
        "[aria-label='Nächste Seite']",
      )!;
      for (let count = 0; count < 11; count++) next.click();
    });
    await settled(page);
    expect((await reading(page)).pageText).toBe("Seite 12 / 12");
    expect(await darkMarkers(page, 1.2)).toEqual([11]);
    // Back and forth with zooming in between, each click as soon as the last one.
    for (const label of [
      "Vorherige Seite",
      "Verkleinern",
      "Vorherige Seite",
      "Vorherige Seite",
    ]) {
      await click(page, label);
    }
    await settled(page);
    const { pageText, scale, alert } = await reading(page);
    expect([pageText, scale, alert]).toEqual(["Seite 9 / 12", "100 %", null]);
    expect(await darkMarkers(page, 1.0)).toEqual([8]);
    await page.close();
  });
});

describe("zoom", () => {
  const percentages = [
    "60 %",
    "80 %",
    "100 %",
    "120 %",
    "140 %",
    "160 %",
    "180 %",
    "200 %",
  ];

  it.each([
    ["Verkleinern", ["100 %", "80 %", "60 %", "60 %"], [357, 506], 0.6],
    ["Vergrößern", ["140 %", "160 %", "180 %", "200 %"], [1190, 1684], 2.0],
  ] as const)(
    "four clicks on %s from 120 %% end at the last step",
    async (label, labels, canvas, scale) => {
      const page = await viewOf(markedPdf(1));
      const seen: string[] = [];
      for (let count = 0; count < 4; count++) {
        // the fourth click meets a disabled button
        await page.click(`.pdf-controls button[aria-label='${label}']`, {
          force: true,
        });
        await settled(page);
        seen.push((await reading(page)).scale);
      }
      expect(seen).toEqual(labels);
      const after = await reading(page);
      expect(after.disabled[label]).toBe(true);
      expect(after.canvas).toEqual(canvas);
      expect(await darkMarkers(page, scale)).toEqual([0]);
      await page.close();
    },
  );

  it("shows no other percentage than the eight steps", async () => {
    const page = await viewOf(markedPdf(1));
    await click(page, "Verkleinern", 3);
    const seen = [(await reading(page)).scale];
    for (let count = 0; count < 7; count++) {
      await click(page, "Vergrößern");
      seen.push((await reading(page)).scale);
    }
    expect(seen).toEqual(percentages);
    await page.close();
  });
});

describe("the page limit", () => {
  it("opens a PDF of exactly 500 pages", async () => {
    const page = await viewOf(markedPdf(500));
    expect((await reading(page)).pageText).toBe("Seite 1 / 500");
    expect((await reading(page)).alert).toBeNull();
    await page.close();
  });

  it("refuses a PDF of 501 pages", async () => {
    const page = await viewOf(markedPdf(501));
    const view = await reading(page);
    expect([view.pageText, view.alert]).toEqual(["Seite 1 / –", CANNOT_SHOW]);
    expect(view.disabled["Nächste Seite"]).toBe(true);
    // nothing was drawn: the canvas keeps its default size
    expect(view.canvas).toEqual([300, 150]);
    await page.close();
  });

  it.each([
    ["bytes that are no PDF", new TextEncoder().encode("keine PDF-Datei")],
    ["a PDF cut short", markedPdf(2).slice(0, 200)],
  ])("refuses %s with its own text only", async (_case, bytes) => {
    const page = await viewOf(bytes);
    const view = await reading(page);
    expect([view.pageText, view.alert]).toEqual(["Seite 1 / –", CANNOT_SHOW]);
    await page.close();
  });
});

describe("very large pages", () => {
  it("refuses a page past 32767 pixels a side and draws it once zoomed out", async () => {
    // 30000 units wide: 36000 px at 120 %, 30000 px at 100 %
    const page = await viewOf(
      pdfWithPages([{ width: 30000, height: 100, content: markedContent(1) }]),
    );
    let view = await reading(page);
    expect([view.pageText, view.alert]).toEqual(["Seite 1 / 1", CANNOT_DRAW]);
    expect(view.canvas).toEqual([300, 150]);
    await click(page, "Verkleinern");
    await settled(page);
    view = await reading(page);
    expect([view.scale, view.alert, view.canvas]).toEqual([
      "100 %",
      null,
      [30000, 100],
    ]);
    expect(await darkMarkers(page, 1.0)).toEqual([0]);
    await page.close();
  });

  it("refuses a page past 16 million pixels and draws it at exactly 16 million", async () => {
    // 5000 × 5000 units: 36 M px at 120 %, 25 M px at 100 %, 16 M px at 80 %
    const page = await viewOf(
      pdfWithPages([{ width: 5000, height: 5000, content: markedContent(1) }]),
    );
    const seen: [string, string | null, [number, number]][] = [];
    const note = async () => {
      const { scale, alert, canvas } = await reading(page);
      seen.push([scale, alert, canvas]);
    };
    await note();
    await click(page, "Verkleinern");
    await settled(page);
    await note();
    await click(page, "Verkleinern");
    await settled(page);
    await note();
    expect(seen).toEqual([
      ["120 %", CANNOT_DRAW, [300, 150]],
      ["100 %", CANNOT_DRAW, [300, 150]],
      ["80 %", null, [4000, 4000]],
    ]);
    await page.close();
  });

  it("keeps the last image when zooming in makes the page too large", async () => {
    // 27000 units wide: 32400 px at 120 %, 37800 px at 140 %
    const page = await viewOf(
      pdfWithPages([{ width: 27000, height: 100, content: markedContent(1) }]),
    );
    expect((await reading(page)).canvas).toEqual([32400, 120]);
    await click(page, "Vergrößern");
    await settled(page);
    const view = await reading(page);
    expect([view.scale, view.alert, view.canvas]).toEqual([
      "140 %",
      CANNOT_DRAW,
      [32400, 120],
    ]);
    expect(await darkMarkers(page, 1.2)).toEqual([0]);
    await page.close();
  });
});

describe("the view's life", () => {
  it("opens another document from page 1 at the zoom it had", async () => {
    const page = await viewOf(markedPdf(3));
    await click(page, "Nächste Seite", 2);
    await click(page, "Vergrößern");
    await settled(page);
    expect((await reading(page)).pageText).toBe("Seite 3 / 3");
    await show(page, "pdf", markedPdf(2, 400, 300));
    await settled(page);
    const view = await reading(page);
    expect([view.pageText, view.scale, view.canvas]).toEqual([
      "Seite 1 / 2",
      "140 %",
      [560, 420],
    ]);
    expect(await darkMarkers(page, 1.4)).toEqual([0]);
    await expectIntact(page);
    await page.close();
  });

  it("ends its pdf.js worker when the view is removed", async () => {
    const page = await session.open();
    const running = session.runningFromNow();
    await show(page, "pdf", markedPdf(2));
    await settled(page);
    // The test page runs React's strict mode, which opens a view twice; one worker is left.
    await expect.poll(() => running().length).toBe(1);
    await show(page, "none");
    await expect.poll(() => running().length).toBe(0);
    expect(await page.$("section[aria-label='Original-PDF']")).toBeNull();
    await page.close();
  });
});
