import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { packagedFiles } from "../../../scripts/page-plugin";
import { readGlyphCoverage } from "./glyphs";

const noto = packagedFiles.find((file) => file.fileName === "fonts/NotoSans-Regular.ttf")!;

/** A font of one "cmap" table holding the given subtables as (platform, encoding, bytes). */
function fontWith(subtables: [number, number, number[]][]): Uint8Array {
  const u16 = (value: number) => [(value >> 8) & 0xff, value & 0xff];
  const u32 = (value: number) => [...u16(Math.floor(value / 0x10000)), ...u16(value & 0xffff)];
  const cmapHead = [...u16(0), ...u16(subtables.length)];
  let offset = 4 + 8 * subtables.length;
  const records: number[] = [];
  for (const [platform, encoding, bytes] of subtables) {
    records.push(...u16(platform), ...u16(encoding), ...u32(offset));
    offset += bytes.length;
  }
  const cmap = [...cmapHead, ...records, ...subtables.flatMap(([, , bytes]) => bytes)];
  const header = [...u32(0x00010000), ...u16(1), ...u16(16), ...u16(0), ...u16(0)];
  const record = [..."cmap"].map((c) => c.charCodeAt(0)).concat(u32(0), u32(28), u32(cmap.length));
  return new Uint8Array([...header, ...record, ...cmap]);
}

function format4(segments: [number, number, number, number][], glyphIds: number[]): number[] {
  const u16 = (value: number) => [(value >> 8) & 0xff, value & 0xff];
  const count = segments.length;
  const body = [
    ...u16(count * 2),
    ...u16(0),
    ...u16(0),
    ...u16(0),
    ...segments.flatMap(([, end]) => u16(end)),
    ...u16(0),
    ...segments.flatMap(([start]) => u16(start)),
    ...segments.flatMap(([, , delta]) => u16(delta & 0xffff)),
    ...segments.flatMap(([, , , rangeOffset]) => u16(rangeOffset)),
    ...glyphIds.flatMap(u16),
  ];
  return [...u16(4), ...u16(body.length + 6), ...u16(0), ...body];
}

function format12(groups: [number, number, number][]): number[] {
  const u32 = (value: number) => [
    (value >>> 24) & 0xff,
    (value >> 16) & 0xff,
    (value >> 8) & 0xff,
    value & 0xff,
  ];
  return [
    0,
    12,
    0,
    0,
    ...u32(16 + 12 * groups.length),
    ...u32(0),
    ...u32(groups.length),
    ...groups.flatMap(([first, last, glyph]) => [...u32(first), ...u32(last), ...u32(glyph)]),
  ];
}

describe("the embedded Noto Sans", () => {
  const coverage = readGlyphCoverage(new Uint8Array(readFileSync(noto.source())));

  it.each([
    ["Latin letters and umlauts", "AZaz09äöüßÆø"],
    ["the program's signs", "€ · – / % \u00a0"],
    ["Greek and Cyrillic", "ΑθήναМосква"],
  ])("draws %s", (_, text) => {
    for (const character of text)
      expect(coverage.has(character.codePointAt(0)!), character).toBe(true);
  });

  it.each([
    ["Hebrew", "א"],
    ["Arabic", "ش"],
    ["Armenian", "Ա"],
    ["Georgian", "ს"],
    ["Ethiopic", "የ"],
    ["Devanagari", "भ"],
    ["a CJK ideograph", "贸"],
    ["an emoji", "🙂"],
    ["a tab", "\t"],
  ])("has no glyph for %s", (_, character) => {
    expect(coverage.has(character.codePointAt(0)!)).toBe(false);
  });
});

describe("reading a character map", () => {
  it("follows deltas and the glyph index array of format 4 and the groups of format 12", () => {
    const font = fontWith([
      [
        3,
        1,
        format4(
          [
            [0x41, 0x43, 1, 0], // A-C by delta
            [0x61, 0x63, 0, 6], // a-c through the array: glyphs 5, 0 (none), 6
            [0x60, 0x70, 1, 0], // out of order: skipped
            [0xffff, 0xffff, 1, 0],
          ],
          [5, 0, 6],
        ),
      ],
      [
        3,
        10,
        format12([
          [0x10000, 0x10001, 0], // glyph 0 leaves out only the first code
          [0x1f600, 0x1f601, 9],
          [0x1f000, 0x1f001, 3], // out of order: skipped
        ]),
      ],
      [1, 0, format12([[0x3000, 0x3001, 3]])], // not a Unicode table
    ]);
    const coverage = readGlyphCoverage(font);
    const has = (codePoint: number) => coverage.has(codePoint);
    expect([0x41, 0x43, 0x61, 0x63, 0x1f600, 0x1f601, 0x10001].every(has)).toBe(true);
    expect([0x40, 0x44, 0x62, 0x68, 0xffff, 0x1f602, 0x10000, 0x1f000, 0x3000].some(has)).toBe(
      false,
    );
  });

  it.each([
    ["an empty file", new Uint8Array(0)],
    [
      "a truncated table directory",
      fontWith([[3, 1, format4([[0x41, 0x41, 1, 0]], [])]]).slice(0, 20),
    ],
    ["a font without character map", new Uint8Array([0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])],
    ["only a non-Unicode table", fontWith([[1, 0, format12([[0x41, 0x42, 3]])]])],
  ])("refuses %s", (_, bytes) => {
    expect(() => readGlyphCoverage(bytes)).toThrow(RangeError);
  });
});
