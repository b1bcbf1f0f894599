import type { LineRow } from "./lineRows";
import { lineKindLabel } from "./labels";
import { attributeText, lineTaxText } from "./lineTexts";

/**
 * Above this many rows only the rows in and near the visible part of the window are in
 * the page: laying out 10,000 rows takes the browser over a second, on every change.
 */
export const WINDOWED_FROM = 200;

/** A row of one text line: 16 px padding above and below, a 21 px line, the 1 px rule. */
const ROW_BASE_PX = 33;
const LINE_PX = 21;

/** Rows `start` up to, not including, `end`. */
export interface RowRange {
  start: number;
  end: number;
}

/** The small lines below a line's name, in the order the name cell shows them. */
export function nameSmallLines(row: LineRow): number {
  const { line } = row;
  return (
    (line.subtype !== undefined ? 1 : 0) +
    (line.parentId !== undefined ? 1 : 0) +
    (line.description !== undefined ? 1 : 0) +
    (line.attributes?.length ?? 0) +
    (line.notes?.length ?? 0) +
    line.adjustments.length
  );
}

/** Text lines of the row's tallest cell, before any wrapping. */
export function rowTextLines(row: LineRow): number {
  const { line } = row;
  const price = line.baseQuantity !== undefined && line.baseQuantity !== "1" ? 2 : 1;
  const tax = line.taxes !== undefined && line.taxes.length > 0 ? line.taxes.length : 1;
  return Math.max(1 + nameSmallLines(row), price, tax);
}

/**
 * Heights of all rows: measured once a row has been drawn, else estimated from its text
 * lines, scaled by how the measured rows compared with their estimates.
 */
export class RowHeights {
  private readonly lines: Uint16Array;
  private readonly measured: Float64Array;
  private offsets: Float64Array | undefined;
  private measuredSum = 0;
  private estimatedSum = 0;

  constructor(lineCounts: readonly number[]) {
    this.lines = Uint16Array.from(lineCounts, (count) => Math.min(count, 0xffff));
    this.measured = new Float64Array(lineCounts.length);
  }

  get count(): number {
    return this.lines.length;
  }

  private estimate(index: number): number {
    const formula = ROW_BASE_PX + LINE_PX * this.lines[index]!;
    return this.estimatedSum > 0 ? (formula * this.measuredSum) / this.estimatedSum : formula;
  }

  height(index: number): number {
    const measured = this.measured[index]!;
    return measured > 0 ? measured : this.estimate(index);
  }

  /** Records a drawn row's height; true when it changed what the rows add up to. */
  measure(index: number, height: number): boolean {
    if (!(height > 0) || index < 0 || index >= this.count) return false;
    const before = this.measured[index]!;
    if (Math.abs(before - height) < 0.5) return false;
    if (before === 0) this.estimatedSum += ROW_BASE_PX + LINE_PX * this.lines[index]!;
    this.measuredSum += height - before;
    this.measured[index] = height;
    this.offsets = undefined;
    return true;
  }

  private table(): Float64Array {
    if (this.offsets !== undefined) return this.offsets;
    const offsets = new Float64Array(this.count + 1);
    for (let i = 0; i < this.count; i++) offsets[i + 1] = offsets[i]! + this.height(i);
    this.offsets = offsets;
    return offsets;
  }

  /** Distance from the first row's top to row `index`'s top (the total for `count`). */
  offset(index: number): number {
    return this.table()[Math.max(0, Math.min(index, this.count))]!;
  }

  total(): number {
    return this.offset(this.count);
  }

  /** The rows that reach into [top, bottom), measured from the first row's top. */
  rangeAt(top: number, bottom: number): RowRange {
    const offsets = this.table();
    const n = this.count;
    // First row whose bottom lies below `top`.
    let low = 0;
    let high = n;
    while (low < high) {
      const mid = (low + high) >>> 1;
      if (offsets[mid + 1]! <= top) low = mid + 1;
      else high = mid;
    }
    const start = Math.min(low, Math.max(0, n - 1));
    // First row whose top lies at or below `bottom`.
    high = n;
    while (low < high) {
      const mid = (low + high) >>> 1;
      if (offsets[mid]! < bottom) low = mid + 1;
      else high = mid;
    }
    return { start, end: Math.max(low, Math.min(start + 1, n)) };
  }
}

/** Whether `outer` holds every row of `inner`. */
export function covers(outer: RowRange, inner: RowRange): boolean {
  return outer.start <= inner.start && outer.end >= inner.end;
}

/** Length of the longest small line of the name cell. */
function longestSmallLine(row: LineRow): number {
  const { line } = row;
  let longest = 0;
  if (line.subtype !== undefined) longest = lineKindLabel(line).length;
  if (line.parentId !== undefined) longest = Math.max(longest, line.parentId.length + 18);
  if (line.description !== undefined) longest = Math.max(longest, line.description.length);
  if (line.attributes !== undefined) {
    for (const attribute of line.attributes) {
      longest = Math.max(longest, attributeText(attribute).length);
    }
  }
  if (line.notes !== undefined) {
    for (const note of line.notes) longest = Math.max(longest, note.length);
  }
  for (const adjustment of line.adjustments) {
    const text = (adjustment.amount?.length ?? 1) + 14 + (adjustment.reason?.length ?? 0);
    longest = Math.max(longest, text);
  }
  return longest;
}

/**
 * Length of the longest text line of each of the six cells, as the rows show them;
 * written into `out` (run for every row of a long table, so without new arrays).
 */
export function cellLengths(row: LineRow, out: number[] = []): number[] {
  const { line } = row;
  let tax = (line.taxRate ?? line.taxCategory ?? "–").length + 2;
  if (line.taxes !== undefined && line.taxes.length > 0) {
    tax = 0;
    for (const entry of line.taxes) tax = Math.max(tax, lineTaxText(entry).length);
  }
  out[0] = line.id !== undefined ? line.id.length : String(row.position).length;
  out[1] =
    Math.max((line.name ?? "Ohne Bezeichnung").length, longestSmallLine(row)) +
    (row.level + row.referenceDepth) * 2;
  out[2] = (line.quantity ?? "–").length + 1 + (line.unit?.length ?? 0);
  out[3] = Math.max(
    (line.price ?? "–").length,
    (line.baseQuantity?.length ?? 0) + (line.unit?.length ?? 0) + 4,
  );
  out[4] = tax;
  out[5] = (line.net ?? "–").length;
  return out;
}

/**
 * Rows whose texts decide the column widths: for each column the `perColumn` rows with
 * its longest texts, in row order. Laid out alone they give the widths of the whole table.
 */
export function widthSamples(rows: readonly LineRow[], perColumn = 3): number[] {
  const best: { index: number; length: number }[][] = Array.from({ length: 6 }, () => []);
  const lengths: number[] = [];
  rows.forEach((row, index) => {
    cellLengths(row, lengths);
    for (let column = 0; column < 6; column++) {
      const length = lengths[column]!;
      const list = best[column]!;
      if (list.length === perColumn && list[perColumn - 1]!.length >= length) continue;
      list.push({ index, length });
      list.sort((a, b) => b.length - a.length || a.index - b.index);
      if (list.length > perColumn) list.pop();
    }
  });
  return [...new Set(best.flat().map((entry) => entry.index))].sort((a, b) => a - b);
}
