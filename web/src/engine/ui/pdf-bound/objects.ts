/**
 * Every object of a PDF that pdf.js could read: those its cross-reference tables and
 * streams point at, and those a scan for "N G obj" finds, which is how pdf.js rebuilds
 * a damaged table. Objects are kept per revision; a reference resolves to the one the
 * newest table names, else to the last one in the file.
 */
import {
  Dict,
  Keyword,
  Lexer,
  Name,
  Parser,
  PdfStream,
  Ref,
  indexOfBytes,
  type PdfObject,
} from "./syntax";

export interface Found {
  num: number;
  gen: number;
  value: PdfObject;
  /** Where the object's bytes come from: the file, or an object stream's decoded data. */
  source: Uint8Array;
}

export class ObjectTable {
  private readonly byKey = new Map<string, Found[]>();
  private readonly preferredOffset = new Map<string, number>();
  private readonly offsetOf = new Map<Found, number>();
  readonly trailers: Dict[] = [];
  readonly streams: Found[] = [];

  add(found: Found, offset = -1): void {
    const key = `${found.num} ${found.gen}`;
    const list = this.byKey.get(key) ?? [];
    list.push(found);
    this.byKey.set(key, list);
    if (offset >= 0) this.offsetOf.set(found, offset);
    if (found.value instanceof PdfStream) this.streams.push(found);
  }

  prefer(key: string, offset: number): void {
    if (!this.preferredOffset.has(key)) this.preferredOffset.set(key, offset);
  }

  values(): PdfObject[] {
    return [...this.byKey.values()].flatMap((list) => list.map((found) => found.value));
  }

  /** Every revision of a referenced object. */
  all(ref: Ref): PdfObject[] {
    return (this.byKey.get(ref.key) ?? []).map((found) => found.value);
  }

  resolve(value: PdfObject | undefined, depth = 0): PdfObject | undefined {
    if (!(value instanceof Ref) || depth > 8) return value;
    const list = this.byKey.get(value.key);
    if (!list || list.length === 0) return undefined;
    const offset = this.preferredOffset.get(value.key);
    const chosen =
      list.find((found) => this.offsetOf.get(found) === offset) ?? list[list.length - 1]!;
    return this.resolve(chosen.value, depth + 1);
  }
}

/** Parses "num gen obj body" at an offset; undefined if the bytes there are no object. */
function objectAt(bytes: Uint8Array, offset: number): Found | undefined {
  try {
    const parser = new Parser(new Lexer(bytes, offset));
    const num = parser.object();
    const gen = parser.object();
    const keyword = parser.object();
    if (typeof num !== "number" || typeof gen !== "number") return undefined;
    if (!(keyword instanceof Keyword) || keyword.word !== "obj") return undefined;
    const value = parser.indirectBody();
    if (value === undefined) return undefined;
    return { num, gen, value, source: bytes };
  } catch {
    return undefined;
  }
}

const isDigit = (c: number | undefined) => c !== undefined && c >= 0x30 && c <= 0x39;
const isSpace = (c: number | undefined) =>
  c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09 || c === 0x0c || c === 0x00;

/** Start offsets of every "N G obj" in the file, found backwards from each "obj". */
function scanObjectStarts(bytes: Uint8Array): number[] {
  const starts: number[] = [];
  for (let at = indexOfBytes(bytes, "obj", 0); at !== -1; at = indexOfBytes(bytes, "obj", at + 3)) {
    if (
      !isSpace(bytes[at - 1]) ||
      (bytes[at + 3] !== undefined && /[A-Za-z0-9]/.test(String.fromCharCode(bytes[at + 3]!)))
    ) {
      continue;
    }
    let p = at - 1;
    while (p >= 0 && isSpace(bytes[p])) p--;
    let digits = 0;
    while (p >= 0 && isDigit(bytes[p]) && digits++ < 10) p--;
    if (digits === 0 || !isSpace(bytes[p])) continue;
    while (p >= 0 && isSpace(bytes[p])) p--;
    digits = 0;
    while (p >= 0 && isDigit(bytes[p]) && digits++ < 10) p--;
    if (digits === 0) continue;
    starts.push(p + 1);
  }
  return starts;
}

function lastIndexOf(bytes: Uint8Array, pattern: string): number {
  let found = -1;
  for (
    let at = indexOfBytes(bytes, pattern, 0);
    at !== -1;
    at = indexOfBytes(bytes, pattern, at + 1)
  )
    found = at;
  return found;
}

export interface XrefStreamReader {
  /** The decoded data of a cross-reference stream, or undefined when it cannot be read. */
  (stream: Found): Promise<Uint8Array | undefined>;
}

/** Reads a classic table at an offset: its entries' offsets and its trailer. */
function readTable(bytes: Uint8Array, offset: number, table: ObjectTable, positions: Set<number>) {
  const lexer = new Lexer(bytes, offset);
  const parser = new Parser(lexer);
  const first = parser.object();
  if (!(first instanceof Keyword) || first.word !== "xref") return undefined;
  for (;;) {
    const start = parser.object();
    if (start instanceof Keyword && start.word === "trailer") break;
    const count = parser.object();
    if (typeof start !== "number" || typeof count !== "number") return undefined;
    for (let n = 0; n < count; n++) {
      const entryOffset = parser.object();
      const gen = parser.object();
      const kind = parser.object();
      if (typeof entryOffset !== "number" || typeof gen !== "number" || !(kind instanceof Keyword))
        return undefined;
      if (kind.word === "n" && entryOffset > 0 && entryOffset < bytes.length) {
        positions.add(entryOffset);
        table.prefer(`${start + n} ${gen}`, entryOffset);
      }
    }
  }
  const trailer = parser.object();
  return trailer instanceof Dict ? trailer : undefined;
}

function readXrefStreamEntries(
  data: Uint8Array,
  dict: Dict,
  table: ObjectTable,
  positions: Set<number>,
  bytes: Uint8Array,
) {
  const widths = dict.get("W");
  if (!Array.isArray(widths) || widths.length < 3 || !widths.every((w) => typeof w === "number"))
    return;
  const [w0, w1, w2] = widths as number[];
  const entry = w0! + w1! + w2!;
  if (!(entry > 0) || entry > 32) return;
  const size = dict.get("Size");
  const index = dict.get("Index");
  const ranges = Array.isArray(index)
    ? (index as number[])
    : [0, typeof size === "number" ? size : 0];
  const field = (at: number, width: number) => {
    let value = 0;
    for (let i = 0; i < width; i++) value = value * 256 + data[at + i]!;
    return value;
  };
  let at = 0;
  for (let r = 0; r + 1 < ranges.length; r += 2) {
    const start = ranges[r]!;
    const count = ranges[r + 1]!;
    if (typeof start !== "number" || typeof count !== "number") return;
    for (let n = 0; n < count && at + entry <= data.length; n++, at += entry) {
      const type = w0 === 0 ? 1 : field(at, w0!);
      const second = field(at + w0!, w1!);
      const third = field(at + w0! + w1!, w2!);
      if (type === 1 && second > 0 && second < bytes.length) {
        positions.add(second);
        table.prefer(`${start + n} ${third}`, second);
      }
    }
  }
}

/**
 * Collects the file's objects and trailers. Object streams are read by the caller
 * (they need decoding); cross-reference streams are decoded through `readXref`.
 */
export async function collectObjects(
  bytes: Uint8Array,
  readXref: XrefStreamReader,
): Promise<ObjectTable> {
  const table = new ObjectTable();
  const positions = new Set<number>(scanObjectStarts(bytes));
  const visited = new Set<number>();
  const startxref = lastIndexOf(bytes, "startxref");
  const pending: number[] = [];
  if (startxref !== -1) {
    const value = new Parser(new Lexer(bytes, startxref + 9)).object();
    if (typeof value === "number") pending.push(value);
  }
  while (pending.length > 0 && visited.size < 256) {
    const offset = pending.shift()!;
    if (visited.has(offset) || offset < 0 || offset >= bytes.length) continue;
    visited.add(offset);
    let trailer: Dict | undefined;
    try {
      trailer = readTable(bytes, offset, table, positions);
      if (trailer === undefined) {
        const found = objectAt(bytes, offset);
        if (found && found.value instanceof PdfStream) {
          trailer = found.value.dict;
          const data = await readXref(found);
          if (data) readXrefStreamEntries(data, trailer, table, positions, bytes);
        }
      }
    } catch {
      trailer = undefined;
    }
    if (!trailer) continue;
    table.trailers.push(trailer);
    for (const key of ["Prev", "XRefStm"]) {
      const next = trailer.get(key);
      if (typeof next === "number") pending.push(next);
    }
  }
  // pdf.js rebuilding a damaged table takes every "trailer" it finds.
  for (
    let at = indexOfBytes(bytes, "trailer", 0);
    at !== -1;
    at = indexOfBytes(bytes, "trailer", at + 7)
  ) {
    try {
      const trailer = new Parser(new Lexer(bytes, at + 7)).object();
      if (trailer instanceof Dict) table.trailers.push(trailer);
    } catch {
      // not a trailer after all
    }
  }
  for (const offset of [...positions].sort((a, b) => a - b)) {
    const found = objectAt(bytes, offset);
    if (found) table.add(found, offset);
  }
  for (const found of table.streams) {
    if (found.value instanceof PdfStream && nameOf(found.value.dict.get("Type")) === "XRef") {
      table.trailers.push(found.value.dict);
    }
  }
  return table;
}

export const nameOf = (value: PdfObject | undefined): string | undefined =>
  value instanceof Name ? value.name : undefined;

/** The objects of an object stream's decoded data. */
export function readObjectStream(data: Uint8Array, dict: Dict, table: ObjectTable): void {
  const count = dict.get("N");
  const first = dict.get("First");
  if (typeof count !== "number" || typeof first !== "number" || count < 0 || first < 0) return;
  const header = new Parser(new Lexer(data, 0, Math.min(first, data.length)));
  for (let n = 0; n < count && n < 1000000; n++) {
    const num = header.object();
    const offset = header.object();
    if (typeof num !== "number" || typeof offset !== "number") return;
    try {
      const value = new Parser(new Lexer(data, first + offset)).object();
      if (value !== undefined && !(value instanceof Keyword))
        table.add({ num, gen: 0, value, source: data });
    } catch {
      // a damaged entry is passed over, as pdf.js does
    }
  }
}
