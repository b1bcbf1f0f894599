// The PDF view in the real program's window: the embedded pdf.js, its worker and
// resource folders served from the program's own scheme, drawing into WebKitGTK.
import { afterAll, beforeAll, expect, test } from "vitest";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { testdataDir } from "../browser/support/testdata";
import { hasCorpus, itCorpus } from "../../web/src/engine/testing/corpus";
import { MARK, markedPdf } from "../browser/pdfview-harness/pdfs";
import { DesktopSession } from "./support/desktop";

const folder = mkdtempSync(join(tmpdir(), "ravelin-pdfview-"));
const generated = join(folder, "drei-seiten.pdf");
writeFileSync(generated, markedPdf(3));
const hybrid = join(testdataDir, "zugferd-corpus/XML-Rechnung/FX/EN16931_Einfach.pdf");

let session: DesktopSession;

beforeAll(async () => {
  // The last file of the launch ends selected.
  session = await DesktopSession.start({ args: hasCorpus ? [generated, hybrid] : [generated] });
  if (!hasCorpus) {
    await session.waitFor("document.querySelectorAll('.invoice-list-item').length === 1");
    await session.waitFor("document.querySelector('.import-progress') === null");
  }
});

afterAll(async () => {
  await session?.close();
});

interface Shown {
  pageText: string;
  scale: string;
  alert: string | null;
  loading: boolean;
  canvas: [number, number];
  /** Share of the canvas that is not white. */
  ink: number;
}

const SHOWN = `
  const section = document.querySelector("section[aria-label='Original-PDF']");
  if (section === null) return null;
  const spans = section.querySelectorAll(".pdf-controls > span");
  const canvas = section.querySelector("canvas");
  let ink = 0;
  if (canvas.width * canvas.height > 0) {
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 600) ink++;
    ink /= canvas.width * canvas.height;
  }
  return {
    pageText: spans[0].textContent,
    scale: spans[1].textContent,
    alert: section.querySelector("[role=alert]")?.textContent ?? null,
    loading: [...section.querySelectorAll("[role=status]")].length > 0,
    canvas: [canvas.width, canvas.height],
    ink,
  };
`;

/** The view once it neither opens nor draws. */
async function shown(): Promise<Shown> {
  await session.waitFor(`(() => {
    const section = document.querySelector("section[aria-label='Original-PDF']");
    return section !== null && section.querySelector("[role=status]") === null;
  })()`);
  return (await session.execute<Shown>(SHOWN))!;
}

/** A click as the page sees it; WebDriver's own clicks do not reach the window. */
async function press(selector: string): Promise<void> {
  await session.execute(`document.querySelector(arguments[0]).click();`, selector);
}

const tab = (label: string) =>
  session.execute(
    `[...document.querySelectorAll("nav.tabs button")].find((b) => b.textContent === arguments[0]).click();`,
    label,
  );

itCorpus("a hybrid PDF's pages are drawn in the window, alone and beside the invoice", async () => {
  await session.waitFor("document.querySelectorAll('.invoice-list-item').length === 2");
  await session.waitFor("document.querySelector('.import-progress') === null");
  await tab("Original-PDF");
  const first = await shown();
  expect([first.pageText, first.scale, first.alert, first.canvas]).toEqual([
    "Seite 1 / 2",
    "120 %",
    null,
    [714, 1011],
  ]);
  expect(first.ink).toBeGreaterThan(0.005);
  await session.screenshot("desktop-pdfview-page.png");

  await press("[aria-label='Nächste Seite']");
  const second = await shown();
  expect([second.pageText, second.alert]).toEqual(["Seite 2 / 2", null]);
  expect(second.ink).toBeGreaterThan(0.001);

  await tab("Vergleich");
  const compared = await shown();
  expect([compared.pageText, compared.scale, compared.alert]).toEqual([
    "Seite 1 / 2",
    "120 %",
    null,
  ]);
  expect(
    await session.execute<boolean>(
      "return document.querySelector('.comparison .invoice-paper .table-scroll') === null;",
    ),
  ).toBe(true);
  await session.screenshot("desktop-pdfview-compare.png");
});

test("a generated PDF pages and zooms, and the resource folders come from the program", async () => {
  await press(".invoice-list-item:first-child .invoice-select");
  await session.waitFor("document.querySelector('.tabs .active')?.textContent === 'Original-PDF'");
  let view = await shown();
  expect([view.pageText, view.alert, view.canvas]).toEqual(["Seite 1 / 3", null, [714, 1011]]);
  await press("[aria-label='Nächste Seite']");
  await press("[aria-label='Nächste Seite']");
  await press("[aria-label='Vergrößern']");
  view = await shown();
  expect([view.pageText, view.scale, view.alert, view.canvas]).toEqual([
    "Seite 3 / 3",
    "140 %",
    null,
    [833, 1179],
  ]);
  // Only the third page's marker is on the canvas.
  const dark = await session.execute<number[]>(
    `
    const [mark, scale] = arguments;
    const canvas = document.querySelector(".pdf-canvas canvas");
    const context = canvas.getContext("2d");
    const y = Math.floor(canvas.height - (mark.bottom + mark.size / 2) * scale);
    const dark = [];
    for (let slot = 0; slot < 3; slot++) {
      const x = Math.floor((mark.left + mark.step * slot + mark.size / 2) * scale);
      const [r, g, b] = context.getImageData(x, y, 1, 1).data;
      if (r + g + b < 100) dark.push(slot);
    }
    return dark;
  `,
    MARK,
    1.4,
  );
  expect(dark).toEqual([2]);
  const served = await session.executeAsync<[string, number, string | null][]>(
    `
    const done = arguments[arguments.length - 1];
    Promise.all(arguments[0].map((path) =>
      fetch(path).then((r) => [path, r.status, r.headers.get("content-type")], (e) => [path, 0, String(e)]),
    )).then(done);
  `,
    [
      "./pdfjs/standard_fonts/LiberationSans-Regular.ttf",
      "./pdfjs/cmaps/78-EUC-H.bcmap",
      "./pdfjs/wasm/openjpeg.wasm",
    ],
  );
  expect(served.map(([path, status]) => [path, status])).toEqual([
    ["./pdfjs/standard_fonts/LiberationSans-Regular.ttf", 200],
    ["./pdfjs/cmaps/78-EUC-H.bcmap", 200],
    ["./pdfjs/wasm/openjpeg.wasm", 200],
  ]);
  expect(served[2]![2]).toBe("application/wasm");
});
