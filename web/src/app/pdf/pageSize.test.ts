import { describe, expect, it } from "vitest";
import { checkPageSize } from "./pageSize";
import { PDF_SCALES } from "./zoom";

const REFUSED = "Diese PDF-Seite kann nicht gerendert werden.";

describe("checkPageSize", () => {
  it.each([
    // sides are rounded up to whole pixels
    [0.2, 0.7, { width: 1, height: 1 }],
    [595.276, 841.89, { width: 596, height: 842 }],
    // one side at the bound and just past it
    [32767, 1, { width: 32767, height: 1 }],
    [1, 32766.5, { width: 1, height: 32767 }],
    [32767.0001, 1, REFUSED],
    [1, 32768, REFUSED],
    // the area at the bound and just past it
    [4000, 4000, { width: 4000, height: 4000 }],
    [3999.5, 3999.01, { width: 4000, height: 4000 }],
    [4000, 4000.25, REFUSED],
    [32767, 488, { width: 32767, height: 488 }],
    [32767, 489, REFUSED],
    // neither finite nor positive
    [0, 100, REFUSED],
    [100, -0.5, REFUSED],
    [-1, -1, REFUSED],
    [Number.NaN, 100, REFUSED],
    [100, Number.POSITIVE_INFINITY, REFUSED],
    [Number.NEGATIVE_INFINITY, 100, REFUSED],
  ])("%d × %d gives %o", (width, height, expected) => {
    if (typeof expected === "string") {
      expect(() => checkPageSize(width, height)).toThrowError(new Error(expected));
    } else {
      expect(checkPageSize(width, height)).toEqual(expected);
    }
  });

  // Pages in PDF units; the viewport at a zoom factor is the page times that factor.
  const pages: [string, number, number, (readonly [number, number] | null)[]][] = [
    [
      "A4 of 595 × 842",
      595,
      842,
      [
        [357, 506],
        [476, 674],
        [595, 842],
        [714, 1011],
        [833, 1179],
        [952, 1348],
        [1071, 1516],
        [1190, 1684],
      ],
    ],
    [
      "a strip reaching the side bound at 200 %",
      16383.5,
      10,
      [
        [9831, 6],
        [13107, 8],
        [16384, 10],
        [19661, 12],
        [22937, 14],
        [26214, 16],
        [29491, 18],
        [32767, 20],
      ],
    ],
    [
      "a strip past the side bound at 200 %",
      16384,
      10,
      [
        [9831, 6],
        [13108, 8],
        [16384, 10],
        [19661, 12],
        [22938, 14],
        [26215, 16],
        [29492, 18],
        null,
      ],
    ],
    [
      "a sheet reaching the area bound at 100 %",
      20000,
      800,
      [[12000, 480], [16000, 640], [20000, 800], null, null, null, null, null],
    ],
  ];

  describe.each(pages)("per zoom step: %s", (_name, width, height, expected) => {
    const steps = PDF_SCALES.map((scale, index) => ({
      percent: Math.round(scale * 100),
      scale,
      size: expected[index] ?? null,
    }));
    it.each(steps)("at $percent %", ({ scale, size }) => {
      const check = () => checkPageSize(width * scale, height * scale);
      if (size === null) expect(check).toThrowError(new Error(REFUSED));
      else expect(check()).toEqual({ width: size[0], height: size[1] });
    });
  });
});
