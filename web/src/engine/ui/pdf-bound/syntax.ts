/**
 * PDF object syntax as pdf.js's lexer reads it: numbers, names with "#" escapes,
 * literal and hex strings, arrays, dictionaries, indirect references and the stream
 * keyword. Only what the stream bound needs; nesting is bounded so hostile files
 * cannot exhaust the stack.
 */

export class Name {
  constructor(readonly name: string) {}
}

export class Ref {
  constructor(
    readonly num: number,
    readonly gen: number,
  ) {}
  get key(): string {
    return `${this.num} ${this.gen}`;
  }
}

export class PdfString {
  constructor(readonly bytes: Uint8Array) {}
}

export class Keyword {
  constructor(readonly word: string) {}
}

export type PdfObject =
  number | boolean | null | Name | Ref | PdfString | PdfObject[] | Dict | PdfStream;

export class Dict {
  readonly entries = new Map<string, PdfObject>();
  /** The first key present, as pdf.js's `get(a, b)` takes abbreviations first. */
  get(...keys: string[]): PdfObject | undefined {
    for (const key of keys) {
      const value = this.entries.get(key);
      if (value !== undefined) return value;
    }
    return undefined;
  }
}

/** A stream: its dictionary and where its data starts in the bytes it was read from. */
export class PdfStream {
  constructor(
    readonly dict: Dict,
    readonly dataStart: number,
  ) {}
}

const MAX_DEPTH = 64;

export const isWhite = (c: number): boolean =>
  c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09 || c === 0x0c || c === 0x00;

const isDelimiter = (c: number): boolean =>
  c === 0x28 ||
  c === 0x29 ||
  c === 0x3c ||
  c === 0x3e ||
  c === 0x5b ||
  c === 0x5d ||
  c === 0x7b ||
  c === 0x7d ||
  c === 0x2f ||
  c === 0x25;

export const isRegular = (c: number | undefined): boolean =>
  c !== undefined && !isWhite(c) && !isDelimiter(c);

export function hexValue(c: number): number {
  if (c >= 0x30 && c <= 0x39) return c - 0x30;
  if (c >= 0x41 && c <= 0x46) return c - 0x37;
  if (c >= 0x61 && c <= 0x66) return c - 0x57;
  return -1;
}

class SyntaxFault extends Error {}

type Token = PdfObject | Keyword | { open: "[" | "<<" } | { close: "]" | ">>" } | undefined;

export class Lexer {
  pos: number;
  constructor(
    readonly bytes: Uint8Array,
    start = 0,
    readonly end = bytes.length,
  ) {
    this.pos = start;
  }

  skipSpace(): void {
    const { bytes, end } = this;
    while (this.pos < end) {
      const c = bytes[this.pos]!;
      if (isWhite(c)) this.pos++;
      else if (c === 0x25) {
        while (this.pos < end && bytes[this.pos] !== 0x0a && bytes[this.pos] !== 0x0d) this.pos++;
      } else break;
    }
  }

  private name(): Name {
    const { bytes, end } = this;
    let text = "";
    while (this.pos < end && isRegular(bytes[this.pos])) {
      const c = bytes[this.pos++]!;
      if (c === 0x23 && this.pos + 1 < end) {
        const high = hexValue(bytes[this.pos]!);
        const low = hexValue(bytes[this.pos + 1]!);
        if (high >= 0 && low >= 0) {
          text += String.fromCharCode((high << 4) | low);
          this.pos += 2;
          continue;
        }
      }
      text += String.fromCharCode(c);
    }
    return new Name(text);
  }

  private literalString(): PdfString {
    const { bytes, end } = this;
    const out: number[] = [];
    let depth = 1;
    while (this.pos < end) {
      const c = bytes[this.pos++]!;
      if (c === 0x28) depth++;
      else if (c === 0x29 && --depth === 0) break;
      else if (c === 0x5c && this.pos < end) {
        const e = bytes[this.pos++]!;
        const simple: Record<number, number> = {
          0x6e: 10,
          0x72: 13,
          0x74: 9,
          0x62: 8,
          0x66: 12,
        };
        if (simple[e] !== undefined) out.push(simple[e]);
        else if (e >= 0x30 && e <= 0x37) {
          let value = e - 0x30;
          for (let n = 0; n < 2 && bytes[this.pos]! >= 0x30 && bytes[this.pos]! <= 0x37; n++) {
            value = value * 8 + bytes[this.pos++]! - 0x30;
          }
          out.push(value & 0xff);
        } else if (e === 0x0d) {
          if (bytes[this.pos] === 0x0a) this.pos++;
        } else if (e !== 0x0a) out.push(e);
        continue;
      }
      out.push(c);
    }
    return new PdfString(Uint8Array.from(out));
  }

  private hexString(): PdfString {
    const { bytes, end } = this;
    const out: number[] = [];
    let high = -1;
    while (this.pos < end) {
      const c = bytes[this.pos++]!;
      if (c === 0x3e) break;
      const digit = hexValue(c);
      if (digit < 0) continue;
      if (high < 0) high = digit;
      else {
        out.push((high << 4) | digit);
        high = -1;
      }
    }
    if (high >= 0) out.push(high << 4);
    return new PdfString(Uint8Array.from(out));
  }

  private number(): number | Keyword {
    const { bytes, end } = this;
    const start = this.pos;
    while (this.pos < end && isRegular(bytes[this.pos])) this.pos++;
    let text = "";
    for (let at = start; at < this.pos; at++) text += String.fromCharCode(bytes[at]!);
    const value = Number(text);
    // pdf.js reads "1.2.3" or "--5" leniently; a malformed number is a keyword here,
    // which ends the object the way a damaged file ends pdf.js's reading.
    return Number.isFinite(value) ? value : new Keyword(text);
  }

  next(): Token {
    this.skipSpace();
    const { bytes, end } = this;
    if (this.pos >= end) return undefined;
    const c = bytes[this.pos]!;
    if (c === 0x2f) {
      this.pos++;
      return this.name();
    }
    if (c === 0x28) {
      this.pos++;
      return this.literalString();
    }
    if (c === 0x3c) {
      if (bytes[this.pos + 1] === 0x3c) {
        this.pos += 2;
        return { open: "<<" };
      }
      this.pos++;
      return this.hexString();
    }
    if (c === 0x3e && bytes[this.pos + 1] === 0x3e) {
      this.pos += 2;
      return { close: ">>" };
    }
    if (c === 0x5b) {
      this.pos++;
      return { open: "[" };
    }
    if (c === 0x5d) {
      this.pos++;
      return { close: "]" };
    }
    if ((c >= 0x30 && c <= 0x39) || c === 0x2b || c === 0x2d || c === 0x2e) return this.number();
    const start = this.pos;
    while (this.pos < end && isRegular(bytes[this.pos])) this.pos++;
    if (this.pos === start) {
      this.pos++;
      return new Keyword(String.fromCharCode(c));
    }
    let word = "";
    for (let at = start; at < this.pos; at++) word += String.fromCharCode(bytes[at]!);
    if (word === "true") return true;
    if (word === "false") return false;
    if (word === "null") return null;
    return new Keyword(word);
  }
}

/** Reads objects from a lexer; two numbers and "R" make a reference. */
export class Parser {
  private buffered: Token[] = [];
  constructor(readonly lexer: Lexer) {}

  private shift(): Token {
    return this.buffered.length > 0 ? this.buffered.shift() : this.lexer.next();
  }

  private peek(n: number): Token {
    while (this.buffered.length <= n) this.buffered.push(this.lexer.next());
    return this.buffered[n];
  }

  /** The next object, or a keyword; undefined at the end. Throws on damaged syntax. */
  object(depth = 0): PdfObject | Keyword | undefined {
    if (depth > MAX_DEPTH) throw new SyntaxFault("nested too deeply");
    const token = this.shift();
    if (token === undefined) return undefined;
    if (typeof token === "number" && Number.isInteger(token) && token >= 0) {
      const second = this.peek(0);
      const third = this.peek(1);
      if (
        typeof second === "number" &&
        Number.isInteger(second) &&
        second >= 0 &&
        third instanceof Keyword &&
        third.word === "R"
      ) {
        this.buffered.splice(0, 2);
        return new Ref(token, second);
      }
      return token;
    }
    if (token !== null && typeof token === "object" && "open" in token) {
      if (token.open === "[") {
        const items: PdfObject[] = [];
        for (;;) {
          const next = this.peek(0);
          if (next === undefined) return items;
          if (next !== null && typeof next === "object" && "close" in next) {
            this.shift();
            return items;
          }
          const item = this.object(depth + 1);
          if (item instanceof Keyword) continue;
          if (item !== undefined) items.push(item);
        }
      }
      return this.dictionaryBody(depth);
    }
    if (token !== null && typeof token === "object" && "close" in token)
      return new Keyword(token.close);
    return token;
  }

  private dictionaryBody(depth: number): Dict {
    const dict = new Dict();
    for (;;) {
      const key = this.peek(0);
      if (key === undefined) return dict;
      if (key !== null && typeof key === "object" && "close" in key) {
        this.shift();
        return dict;
      }
      this.shift();
      if (!(key instanceof Name)) continue;
      const value = this.object(depth + 1);
      if (value === undefined) return dict;
      if (value instanceof Keyword) {
        if (value.word === ">>") return dict;
        continue;
      }
      if (value !== null) dict.entries.set(key.name, value);
    }
  }

  /**
   * An object after "N G obj": a dictionary followed by "stream" becomes a stream whose
   * data starts after the end of line that follows the keyword.
   */
  indirectBody(): PdfObject | undefined {
    const value = this.object();
    if (value === undefined || value instanceof Keyword) return undefined;
    if (!(value instanceof Dict)) return value;
    const { lexer } = this;
    const { bytes } = lexer;
    let after = -1;
    if (this.buffered.length === 0) {
      lexer.skipSpace();
      const at = lexer.pos;
      if (latin1(bytes, at, at + 6) === "stream" && !isRegular(bytes[at + 6])) after = at + 6;
    } else {
      // A number at the dictionary's end made the parser look two tokens ahead.
      const next = this.buffered[0];
      if (this.buffered.length === 1 && next instanceof Keyword && next.word === "stream") {
        after = lexer.pos;
      }
    }
    if (after === -1) return value;
    let data = after;
    if (bytes[data] === 0x0d) data++;
    if (bytes[data] === 0x0a) data++;
    return new PdfStream(value, data);
  }
}

export const isSyntaxFault = (error: unknown): boolean => error instanceof SyntaxFault;

export function latin1(bytes: Uint8Array, start = 0, end = bytes.length): string {
  let text = "";
  for (let at = start; at < end; at += 8192) {
    text += String.fromCharCode(...bytes.subarray(at, Math.min(end, at + 8192)));
  }
  return text;
}

export function indexOfBytes(bytes: Uint8Array, pattern: string, from: number): number {
  const first = pattern.charCodeAt(0);
  for (let at = bytes.indexOf(first, from); at !== -1; at = bytes.indexOf(first, at + 1)) {
    if (at + pattern.length > bytes.length) return -1;
    let matches = true;
    for (let i = 1; i < pattern.length && matches; i++) {
      matches = bytes[at + i] === pattern.charCodeAt(i);
    }
    if (matches) return at;
  }
  return -1;
}
