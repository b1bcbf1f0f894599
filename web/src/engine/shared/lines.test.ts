import { describe, expect, it } from "vitest";
import { Limits } from "./limits";
import { flattenLines, lineKind } from "./lines";
import type { Line } from "./model";
import { UBL_LINE_KEYS, CII_LINE_KEYS, emptyRecord } from "./model";

function line(id: string, children: Line[] = [], subtype?: string): Line {
  const base = { ...emptyRecord(CII_LINE_KEYS), id, adjustments: [], children } as Line;
  if (subtype !== undefined) base.subtype = subtype;
  return base;
}

describe("flattenLines", () => {
  it("lists every line once in pre-order, same records", () => {
    const a1a = line("A1a");
    const a1 = line("A1", [a1a]);
    const a2 = line("A2");
    const a = line("A", [a1, a2]);
    const b = line("B");
    const flat = flattenLines([a, b]);
    expect(flat.map((l) => l.id)).toEqual(["A", "A1", "A1a", "A2", "B"]);
    expect(flat[2]).toBe(a1a);
  });

  it("keeps an empty list empty and a flat list in its order", () => {
    expect(flattenLines([])).toEqual([]);
    const flat = [line("1"), line("2"), line("3")];
    expect(flattenLines(flat)).toEqual(flat);
  });

  it("handles nesting as deep as the XML depth limit", () => {
    let deepest = line("0");
    for (let i = 1; i < Limits.xmlDepth; i++) deepest = line(String(i), [deepest]);
    expect(flattenLines([deepest])).toHaveLength(Limits.xmlDepth);
  });
});

describe("lineKind", () => {
  it.each([
    [undefined, "normal"],
    ["GROUP", "group"],
    ["DETAIL", "detail"],
    ["INFORMATION", "information"],
    ["detail", "unknown"],
    ["Detail", "unknown"],
    ["group", "unknown"],
    ["OTHER", "unknown"],
  ])("subtype %s is %s", (subtype, kind) => {
    expect(lineKind(line("x", [], subtype))).toBe(kind);
  });
});

describe("Limits", () => {
  it("holds the fifteen bounds in order and cannot be changed", () => {
    expect(Object.entries(Limits)).toEqual([
      ["fileBytes", 26214400],
      ["xmlBytes", 8388608],
      ["attachmentBytes", 10485760],
      ["totalAttachmentBytes", 20971520],
      ["batchFiles", 50],
      ["sessionBytes", 157286400],
      ["xmlDepth", 64],
      ["xmlNodes", 150000],
      ["xmlNameLength", 256],
      ["xmlAttributes", 128],
      ["fieldCharacters", 8388608],
      ["fields", 50000],
      ["lines", 10000],
      ["workerTimeout", 30000],
      ["pdfPages", 500],
    ]);
    expect(Object.isFrozen(Limits)).toBe(true);
    expect(() => {
      (Limits as { fileBytes: number }).fileBytes = 1;
    }).toThrow(TypeError);
  });
});

describe("model key orders", () => {
  it("UBL lines carry the 16 shared keys in the CII relative order", () => {
    expect(UBL_LINE_KEYS).toEqual([
      "id",
      "name",
      "description",
      "quantity",
      "unit",
      "price",
      "baseQuantity",
      "net",
      "taxRate",
      "taxCategory",
      "sellerId",
      "buyerId",
      "periodStart",
      "periodEnd",
      "adjustments",
      "children",
    ]);
    expect(CII_LINE_KEYS).toHaveLength(22);
  });
});
