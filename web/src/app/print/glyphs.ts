/**
 * Which characters a TrueType font can draw, read from its character map. The PDF
 * writer silently draws nothing for a character without a glyph, so the rendering
 * refuses such texts instead of printing them blank.
 */

/** A font's drawable code points as sorted, disjoint, inclusive ranges. */
export interface GlyphCoverage {
  has(codePoint: number): boolean;
}

const MAX_CODE_POINT = 0x10ffff;

type Range = [number, number];

class Reader {
  constructor(private readonly bytes: Uint8Array) {}
  get length(): number {
    return this.bytes.length;
  }
  private need(offset: number, size: number): void {
    if (!Number.isInteger(offset) || offset < 0 || offset + size > this.bytes.length) {
      throw new RangeError("font table out of bounds");
    }
  }
  u16(offset: number): number {
    this.need(offset, 2);
    return (this.bytes[offset]! << 8) | this.bytes[offset + 1]!;
  }
  i16(offset: number): number {
    const value = this.u16(offset);
    return value >= 0x8000 ? value - 0x10000 : value;
  }
  u32(offset: number): number {
    this.need(offset, 4);
    return this.u16(offset) * 0x10000 + this.u16(offset + 2);
  }
  tag(offset: number): string {
    this.need(offset, 4);
    return String.fromCharCode(...this.bytes.subarray(offset, offset + 4));
  }
}

/** Collects runs of consecutive code points into ranges. */
class RangeBuilder {
  readonly ranges: Range[] = [];
  add(first: number, last: number): void {
    const previous = this.ranges.at(-1);
    if (previous !== undefined && first === previous[1] + 1) previous[1] = last;
    else this.ranges.push([first, last]);
  }
}

function cmapOffset(font: Reader): number {
  const tables = font.u16(4);
  for (let i = 0; i < tables; i++) {
    const record = 12 + 16 * i;
    if (font.tag(record) === "cmap") return font.u32(record + 8);
  }
  throw new RangeError("font without character map");
}

/** Format 4 (BMP segments). Segments out of order are skipped, so work stays within 65,536 codes. */
function format4(font: Reader, table: number, into: RangeBuilder): void {
  const segments = font.u16(table + 6) / 2;
  const ends = table + 14;
  const starts = ends + 2 * segments + 2;
  const deltas = starts + 2 * segments;
  const rangeOffsets = deltas + 2 * segments;
  let covered = -1;
  for (let i = 0; i < segments; i++) {
    const end = font.u16(ends + 2 * i);
    const start = font.u16(starts + 2 * i);
    if (start > end || start <= covered) continue;
    covered = end;
    const delta = font.i16(deltas + 2 * i);
    const rangeOffsetAt = rangeOffsets + 2 * i;
    const rangeOffset = font.u16(rangeOffsetAt);
    for (let code = start; code <= end; code++) {
      let glyph: number;
      if (rangeOffset === 0) {
        glyph = (code + delta) & 0xffff;
      } else {
        const at = rangeOffsetAt + rangeOffset + 2 * (code - start);
        const raw = at + 2 <= font.length ? font.u16(at) : 0;
        glyph = raw === 0 ? 0 : (raw + delta) & 0xffff;
      }
      if (glyph !== 0 && code !== 0xffff) into.add(code, code);
    }
  }
}

/** Format 12 (sequential groups over all planes). Groups out of order are skipped. */
function format12(font: Reader, table: number, into: RangeBuilder): void {
  const groups = font.u32(table + 12);
  let covered = -1;
  for (let i = 0; i < groups; i++) {
    const group = table + 16 + 12 * i;
    const first = font.u32(group);
    const last = Math.min(font.u32(group + 4), MAX_CODE_POINT);
    if (first > last || first <= covered) continue;
    covered = last;
    // The start glyph 0 maps only the group's first code to .notdef.
    const from = font.u32(group + 8) === 0 ? first + 1 : first;
    if (from <= last) into.add(from, last);
  }
}

function merged(lists: Range[][]): Range[] {
  const all = lists.flat().sort((a, b) => a[0] - b[0]);
  const out: Range[] = [];
  for (const [first, last] of all) {
    const previous = out.at(-1);
    if (previous !== undefined && first <= previous[1] + 1)
      previous[1] = Math.max(previous[1], last);
    else out.push([first, last]);
  }
  return out;
}

/** Reads the Unicode subtables (formats 4 and 12) of a TrueType font's character map. */
export function readGlyphCoverage(bytes: Uint8Array): GlyphCoverage {
  const font = new Reader(bytes);
  const cmap = cmapOffset(font);
  const subtables = font.u16(cmap + 2);
  const found: Range[][] = [];
  for (let i = 0; i < subtables; i++) {
    const record = cmap + 4 + 8 * i;
    const platform = font.u16(record);
    const encoding = font.u16(record + 2);
    const unicode = platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10));
    if (!unicode) continue;
    const table = cmap + font.u32(record + 4);
    const builder = new RangeBuilder();
    const format = font.u16(table);
    if (format === 4) format4(font, table, builder);
    else if (format === 12) format12(font, table, builder);
    found.push(builder.ranges);
  }
  const ranges = merged(found);
  if (ranges.length === 0) throw new RangeError("font without Unicode character map");
  return {
    has(codePoint: number): boolean {
      let low = 0;
      let high = ranges.length - 1;
      while (low <= high) {
        const middle = (low + high) >> 1;
        const [first, last] = ranges[middle]!;
        if (codePoint < first) high = middle - 1;
        else if (codePoint > last) low = middle + 1;
        else return true;
      }
      return false;
    },
  };
}
