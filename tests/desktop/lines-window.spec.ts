// A 10,000-line invoice in the real program's window (WebKit): its lines table holds
// only the rows near the window, and scrolling still shows every line in its place.
import { afterAll, beforeAll, expect, test } from "vitest";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { repoRoot } from "../browser/support/server";
import { largestInvoice } from "../../web/bench/search-keystroke.bench";
import { DesktopEnvironment, DesktopSession } from "./support/desktop";

const LINES = 10000;
let environment: DesktopEnvironment;
let session: DesktopSession;

beforeAll(async () => {
  environment = await DesktopEnvironment.start();
  const file = join(environment.home, "gross.xml");
  const sample = readFileSync(
    join(repoRoot, "web", "public", "beispiel.xml"),
    "utf8",
  );
  writeFileSync(file, largestInvoice(sample));
  session = await DesktopSession.attach(environment, { args: [file] });
  await session.waitFor(
    "document.querySelector('.invoice-paper tbody tr[aria-rowindex]') !== null",
    1200,
  );
});

afterAll(async () => {
  await session?.close();
  await environment?.close();
});

interface View {
  rowCount: string | null;
  /** Row numbers of the drawn rows, in page order. */
  numbers: number[];
  /** Row number and Pos. of the rows that reach into the window. */
  visible: [number, string][];
  /** Whether drawn rows fill the window where the table is. */
  covered: boolean;
  widths: number[];
}

/** Scrolls the window to `share` of its height and reports the lines table two frames later. */
function scrolledTo(share: number): Promise<View> {
  return session.executeAsync<View>(
    `
    const [share, done] = arguments;
    const height = document.documentElement.scrollHeight - innerHeight;
    window.scrollTo({ top: Math.round(height * share), behavior: "instant" });
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const table = document.querySelector(".invoice-paper .table-scroll > table");
      const rows = [...table.querySelectorAll(":scope > tbody > tr[aria-rowindex]")];
      const inWindow = rows.filter((row) => {
        const box = row.getBoundingClientRect();
        return box.bottom > 0 && box.top < innerHeight;
      });
      const bodyTop = table.tBodies[0].getBoundingClientRect().top;
      const tableBottom = table.getBoundingClientRect().bottom;
      done({
        rowCount: table.getAttribute("aria-rowcount"),
        numbers: rows.map((row) => Number(row.getAttribute("aria-rowindex"))),
        visible: inWindow.map((row) => [Number(row.getAttribute("aria-rowindex")), row.cells[0].textContent]),
        // Below the table's end only the totals may be in the window.
        covered: inWindow.length === 0 ? tableBottom <= 0 : 
          inWindow[0].getBoundingClientRect().top <= Math.max(0, bodyTop) + 2 &&
          inWindow.at(-1).getBoundingClientRect().bottom >= Math.min(innerHeight, tableBottom) - 2,
        widths: [...table.querySelectorAll("th")].map((th) => th.getBoundingClientRect().width),
      });
    }));
  `,
    share,
  );
}

test("scrolling the long lines table shows the right rows, in columns that stay put", async () => {
  const top = await scrolledTo(0);
  expect(top.rowCount).toBe(String(LINES + 1));
  expect(top.numbers[0]).toBe(2);
  for (const share of [0.3, 0.75, 1, 0.5]) {
    const view = await scrolledTo(share);
    expect(view.numbers.length).toBeGreaterThan(5);
    expect(view.numbers.length).toBeLessThan(200);
    expect(view.numbers).toEqual(
      Array.from(
        { length: view.numbers.length },
        (_, i) => view.numbers[0]! + i,
      ),
    );
    for (const [number, position] of view.visible)
      expect(position).toBe(String(number - 1));
    expect(view.covered).toBe(true);
    expect(view.widths).toEqual(top.widths);
    if (share === 1) expect(view.numbers.at(-1)).toBe(LINES + 1);
  }
});
