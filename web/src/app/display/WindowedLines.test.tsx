// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import type { Invoice } from "../../engine/shared";
import { invoice, line } from "./fixtures";
import { LinesTable } from "./LinesTable";
import { WINDOWED_FROM } from "./lineWindow";
import { allLineRows, PRINTING_COPY_CLASS } from "./printedLines";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.documentElement.classList.remove(PRINTING_COPY_CLASS);
});

const NBSP = "\u00a0";

function numbered(count: number): Invoice {
  return invoice({
    lines: Array.from({ length: count }, (_, i) =>
      line({ id: String(i + 1), name: `Position ${i + 1}`, price: "2.5", net: String(i + 1) }),
    ),
  });
}

const cells = (row: Element) => [...row.querySelectorAll("td")].map((td) => td.textContent);
const bodyRows = () => [...document.querySelectorAll(".table-scroll > table > tbody > tr")];
const lineRowsShown = () => bodyRows().filter((row) => row.hasAttribute("aria-rowindex"));
const spacers = () => bodyRows().filter((row) => row.getAttribute("aria-hidden") === "true");

describe("a lines table of many rows", () => {
  it.each([
    [WINDOWED_FROM, false],
    [WINDOWED_FROM + 1, true],
  ])("with %i lines holds only some rows in the page: %s", (count, windowed) => {
    render(<LinesTable invoice={numbered(count)} />);
    const table = document.querySelector(".table-scroll > table")!;
    expect(table.hasAttribute("aria-rowcount")).toBe(windowed);
    if (windowed) expect(bodyRows().length).toBeLessThan(count);
    else expect(bodyRows()).toHaveLength(count);
  });

  it("numbers its rows for assistive technology and draws them as a small table does", () => {
    render(<LinesTable invoice={numbered(1000)} />);
    const table = document.querySelector(".table-scroll > table")!;
    expect(table.getAttribute("aria-rowcount")).toBe("1001");
    expect(table.querySelector("thead tr")!.getAttribute("aria-rowindex")).toBe("1");
    const shown = lineRowsShown();
    expect(shown.length).toBeGreaterThan(10);
    shown.forEach((row, i) => {
      expect(row.getAttribute("aria-rowindex")).toBe(String(i + 2));
      expect(cells(row)[0]).toBe(String(i + 1));
    });
    expect(cells(shown[4]!)).toEqual([
      "5",
      "Position 5",
      "– ",
      `2,50${NBSP}€`,
      "–",
      `5,00${NBSP}€`,
    ]);
    expect(shown[4]!.className).toBe("line-normal");
    // The rows below stand in one spacer, hidden from assistive technology.
    expect(spacers()).toHaveLength(1);
    expect(bodyRows().at(-1)).toBe(spacers()[0]);
    expect(spacers()[0]!.querySelector("td")!.colSpan).toBe(6);
  });

  it("draws the rows at the window when it is scrolled, with spacers for the rest", () => {
    render(<LinesTable invoice={numbered(1000)} />);
    const body = document.querySelector(".table-scroll > table > tbody")!;
    // The table's top 20,000 px above the window: rows of 54 px from about row 370 on.
    vi.spyOn(body, "getBoundingClientRect").mockReturnValue(new DOMRect(0, -20000, 800, 54000));
    act(() => {
      document.dispatchEvent(new Event("scroll"));
    });
    const shown = lineRowsShown().map((row) => Number(row.getAttribute("aria-rowindex")) - 1);
    const first = Math.floor(20000 / 54) + 1;
    const last = Math.ceil((20000 + window.innerHeight) / 54);
    expect(shown[0]).toBeLessThanOrEqual(first);
    expect(shown.at(-1)).toBeGreaterThanOrEqual(last);
    expect(shown.at(-1)! - shown[0]! + 1).toBe(shown.length);
    expect(shown.length).toBeLessThan(200);
    const [before, after] = spacers();
    expect(bodyRows()[0]).toBe(before);
    expect(before!.querySelector("td")!.style.height).toBe(`${(shown[0]! - 1) * 54}px`);
    expect(after!.querySelector("td")!.style.height).toBe(`${(1000 - shown.at(-1)!) * 54}px`);
  });

  it("holds every row while the browser prints the page, and fewer again afterwards", () => {
    render(<LinesTable invoice={numbered(1000)} />);
    act(() => {
      window.dispatchEvent(new Event("beforeprint"));
    });
    expect(lineRowsShown()).toHaveLength(1000);
    expect(spacers()).toEqual([]);
    expect(cells(lineRowsShown()[999]!)[1]).toBe("Position 1000");
    act(() => {
      window.dispatchEvent(new Event("afterprint"));
    });
    expect(lineRowsShown().length).toBeLessThan(200);
  });

  it("leaves the page as it is when the print copy prints instead", () => {
    render(<LinesTable invoice={numbered(1000)} />);
    document.documentElement.classList.add(PRINTING_COPY_CLASS);
    act(() => {
      window.dispatchEvent(new Event("beforeprint"));
    });
    expect(lineRowsShown().length).toBeLessThan(200);
  });

  it("gives the print copy every row from the data, drawn as in the page", () => {
    render(<LinesTable invoice={numbered(1000)} />);
    const table = document.querySelector(".table-scroll > table")!;
    const rows = allLineRows(table)!;
    expect(rows).toHaveLength(1000);
    expect(rows.map((row) => cells(row)[0])).toEqual(
      Array.from({ length: 1000 }, (_, i) => String(i + 1)),
    );
    expect(cells(rows[4]!)).toEqual(cells(lineRowsShown()[4]!));
    cleanup();
    render(<LinesTable invoice={numbered(3)} />);
    expect(allLineRows(document.querySelector(".table-scroll > table")!)).toBeUndefined();
  });
});
