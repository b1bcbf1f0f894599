import { describe, expect, it } from "vitest";
import { adjustment, line, tax } from "./fixtures";
import { lineRows } from "./lineRows";
import { covers, RowHeights, rowTextLines, widthSamples } from "./lineWindow";

/** Padding 2 × 16 px, the rule 1 px, and 21 px per text line. */
const oneLine = 54;

describe("row heights", () => {
  it("estimates rows by their text lines and adds them up", () => {
    const heights = new RowHeights([1, 3, 1]);
    expect([0, 1, 2].map((i) => heights.height(i))).toEqual([oneLine, 33 + 3 * 21, oneLine]);
    expect([0, 1, 2, 3].map((i) => heights.offset(i))).toEqual([0, 54, 150, 204]);
    expect(heights.total()).toBe(204);
  });

  it("takes a measured height and scales the estimates of the rows not yet drawn", () => {
    const heights = new RowHeights([1, 1, 2]);
    expect(heights.measure(0, 108)).toBe(true);
    expect(heights.height(0)).toBe(108);
    // Measured twice its estimate: the others are estimated twice as high.
    expect(heights.height(1)).toBe(108);
    expect(heights.height(2)).toBe(2 * 75);
    expect(heights.total()).toBe(108 + 108 + 150);
    expect(heights.measure(0, 108.2)).toBe(false);
  });

  it.each([
    ["no height", 0, 0],
    ["a negative height", -3, 0],
    ["a row before the first", 40, -1],
    ["a row after the last", 40, 3],
    ["not a number", Number.NaN, 1],
  ])("ignores %s", (_, height, index) => {
    const heights = new RowHeights([1, 1, 1]);
    expect(heights.measure(index, height)).toBe(false);
    expect(heights.total()).toBe(3 * oneLine);
  });

  it.each<[string, number, number, { start: number; end: number }]>([
    ["the top of the first rows", 0, 100, { start: 0, end: 2 }],
    ["within one row", 60, 70, { start: 1, end: 2 }],
    ["a row's exact extent", 54, 108, { start: 1, end: 2 }],
    ["above the table", -500, -1, { start: 0, end: 1 }],
    ["below the table", 10000, 20000, { start: 9, end: 10 }],
    ["more than the table", -10, 1e9, { start: 0, end: 10 }],
    ["the last rows", 500, 540, { start: 9, end: 10 }],
  ])("the rows reaching into %s", (_, top, bottom, range) => {
    expect(new RowHeights(Array(10).fill(1)).rangeAt(top, bottom)).toEqual(range);
  });

  it.each([
    [{ start: 0, end: 10 }, { start: 2, end: 8 }, true],
    [{ start: 0, end: 10 }, { start: 0, end: 10 }, true],
    [{ start: 3, end: 10 }, { start: 2, end: 8 }, false],
    [{ start: 0, end: 7 }, { start: 2, end: 8 }, false],
  ])("%o covers %o: %s", (outer, inner, expected) => {
    expect(covers(outer, inner)).toBe(expected);
  });
});

describe("text lines of a row", () => {
  it.each([
    ["a plain line", line(), 1],
    [
      "name, description and two attributes",
      line({
        description: "d",
        attributes: [
          { name: "Farbe", code: undefined, value: "blau", measure: undefined, unit: undefined },
          { name: "Länge", code: undefined, value: "5", measure: undefined, unit: undefined },
        ],
      }),
      4,
    ],
    [
      "kind, parent reference, note and a charge",
      line({ subtype: "DETAIL", parentId: "1", notes: ["n"], adjustments: [adjustment()] }),
      5,
    ],
    ["a base quantity other than 1", line({ baseQuantity: "100" }), 2],
    ["three taxes of its own", line({ taxes: [tax(), tax(), tax()] }), 3],
  ])("%s", (_, value, lines) => {
    expect(rowTextLines(lineRows([value])[0]!)).toBe(lines);
  });
});

describe("rows that decide the column widths", () => {
  it("takes, for each column, the rows with its longest texts", () => {
    const lines = Array.from({ length: 50 }, (_, i) =>
      line({ id: String(i + 1), name: "Schraube", quantity: "1", price: "1.00", net: "1.00" }),
    );
    lines[10] = line({ ...lines[10], id: "POS-2024-000011" });
    lines[20] = line({ ...lines[20], description: "eine sehr lange Beschreibung der Position" });
    lines[30] = line({ ...lines[30], quantity: "1000000.5", unit: "KGM" });
    lines[35] = line({ ...lines[35], price: "123456789.125" });
    lines[40] = line({ ...lines[40], taxes: [tax({ rate: "19", dueDateTypeCode: "29" })] });
    lines[45] = line({ ...lines[45], net: "98765432.10" });
    expect(widthSamples(lineRows(lines), 1)).toEqual([10, 20, 30, 35, 40, 45]);
  });

  it("keeps the earliest of equally long texts and names each row once", () => {
    const lines = Array.from({ length: 10 }, () => line({ id: "7", name: "gleich" }));
    expect(widthSamples(lineRows(lines), 2)).toEqual([0, 1]);
  });
});
