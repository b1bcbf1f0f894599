/**
 * The stream filters, decoding the way pdf.js's own decoders do, damaged data
 * included: pdf.js's inflater accepts back references before the first byte and its
 * LZW decoder treats every unknown code as a repeat, so a stricter decoder would stop
 * where pdf.js goes on producing. Each stage's output is bounded: past `limit` bytes it
 * throws `OverLimit`, so nothing larger than the bound is ever held.
 */
import { hexValue } from "./syntax";

export class OverLimit extends Error {}

/** An output buffer that doubles up to the limit and refuses to pass it. */
class Output {
  buffer: Uint8Array;
  length = 0;
  constructor(
    private readonly limit: number,
    initial = 65536,
  ) {
    this.buffer = new Uint8Array(Math.min(Math.max(initial, 1024), limit + 1));
  }
  ensure(size: number): Uint8Array {
    if (size > this.limit) throw new OverLimit();
    if (size <= this.buffer.length) return this.buffer;
    let grown = this.buffer.length * 2;
    while (grown < size) grown *= 2;
    const next = new Uint8Array(Math.min(grown, this.limit + 1));
    next.set(this.buffer.subarray(0, this.length));
    this.buffer = next;
    return next;
  }
  push(byte: number): void {
    if (this.length >= this.buffer.length) this.ensure(this.length + 1);
    this.buffer[this.length++] = byte;
  }
  take(): Uint8Array {
    return this.buffer.subarray(0, this.length);
  }
}

class Damaged extends Error {}

// --- Flate, as pdf.js's inflater ---

const codeLenCodeMap = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];
const lengthDecode = [
  0x00003, 0x00004, 0x00005, 0x00006, 0x00007, 0x00008, 0x00009, 0x0000a, 0x1000b, 0x1000d, 0x1000f,
  0x10011, 0x20013, 0x20017, 0x2001b, 0x2001f, 0x30023, 0x3002b, 0x30033, 0x3003b, 0x40043, 0x40053,
  0x40063, 0x40073, 0x50083, 0x500a3, 0x500c3, 0x500e3, 0x00102, 0x00102, 0x00102,
];
const distDecode = [
  0x00001, 0x00002, 0x00003, 0x00004, 0x10005, 0x10007, 0x20009, 0x2000d, 0x30011, 0x30019, 0x40021,
  0x40031, 0x50041, 0x50061, 0x60081, 0x600c1, 0x70101, 0x70181, 0x80201, 0x80301, 0x90401, 0x90601,
  0xa0801, 0xa0c01, 0xb1001, 0xb1801, 0xc2001, 0xc3001, 0xd4001, 0xd6001,
];

type Table = [Int32Array, number];

function huffmanTable(lengths: ArrayLike<number>): Table {
  let maxLen = 0;
  for (let i = 0; i < lengths.length; i++) maxLen = Math.max(maxLen, lengths[i]!);
  const size = 1 << maxLen;
  const codes = new Int32Array(size);
  for (let len = 1, code = 0, skip = 2; len <= maxLen; ++len, code <<= 1, skip <<= 1) {
    for (let val = 0; val < lengths.length; ++val) {
      if (lengths[val] !== len) continue;
      let reversed = 0;
      for (let i = 0, t = code; i < len; ++i, t >>= 1) reversed = (reversed << 1) | (t & 1);
      for (let i = reversed; i < size; i += skip) codes[i] = (len << 16) | val;
      ++code;
    }
  }
  return [codes, maxLen];
}

let fixedTables: { lit: Table; dist: Table } | undefined;
function fixed(): { lit: Table; dist: Table } {
  if (fixedTables) return fixedTables;
  const lit = new Uint8Array(288);
  lit.fill(8, 0, 144);
  lit.fill(9, 144, 256);
  lit.fill(7, 256, 280);
  lit.fill(8, 280, 288);
  fixedTables = { lit: huffmanTable(lit), dist: huffmanTable(new Uint8Array(30).fill(5)) };
  return fixedTables;
}

export function inflate(input: Uint8Array, limit: number): Uint8Array {
  const out = new Output(limit, input.length * 4);
  inflateInto(input, out, limit);
  return out.take();
}

/** What the inflater would produce, counted without producing it. */
export function inflatedLength(input: Uint8Array, limit: number): number {
  return inflateInto(input, undefined, limit);
}

function inflateInto(input: Uint8Array, out: Output | undefined, limit: number): number {
  let produced = 0;
  const grow = (count: number) => {
    produced += count;
    if (produced > limit) throw new OverLimit();
  };
  let at = 0;
  const byte = (): number => (at < input.length ? input[at++]! : -1);
  const cmf = byte();
  const flg = byte();
  if (
    cmf === -1 ||
    flg === -1 ||
    (cmf & 0x0f) !== 8 ||
    ((cmf << 8) + flg) % 31 !== 0 ||
    flg & 0x20
  ) {
    return 0;
  }
  let codeBuf = 0;
  let codeSize = 0;
  const bits = (n: number): number => {
    while (codeSize < n) {
      const b = byte();
      if (b === -1) throw new Damaged();
      codeBuf |= b << codeSize;
      codeSize += 8;
    }
    const value = codeBuf & ((1 << n) - 1);
    codeBuf >>= n;
    codeSize -= n;
    return value;
  };
  const code = ([codes, maxLen]: Table): number => {
    while (codeSize < maxLen) {
      const b = byte();
      if (b === -1) break;
      codeBuf |= b << codeSize;
      codeSize += 8;
    }
    const entry = codes[codeBuf & ((1 << maxLen) - 1)]!;
    const len = entry >> 16;
    if (len < 1 || codeSize < len) throw new Damaged();
    codeBuf >>= len;
    codeSize -= len;
    return entry & 0xffff;
  };
  try {
    for (let last = false; !last;) {
      let header = bits(3);
      last = (header & 1) === 1;
      header >>= 1;
      if (header === 0) {
        if (at + 4 > input.length) throw new Damaged();
        const blockLen = input[at]! | (input[at + 1]! << 8);
        const check = input[at + 2]! | (input[at + 3]! << 8);
        at += 4;
        if (check !== (~blockLen & 0xffff) && (blockLen !== 0 || check !== 0)) throw new Damaged();
        codeBuf = 0;
        codeSize = 0;
        const block = input.subarray(at, at + blockLen);
        at += block.length;
        grow(block.length);
        if (out) {
          const buffer = out.ensure(out.length + block.length);
          buffer.set(block, out.length);
          out.length += block.length;
        }
        if (block.length < blockLen || (blockLen === 0 && at >= input.length)) break;
        continue;
      }
      let lit: Table;
      let dist: Table;
      if (header === 1) ({ lit, dist } = fixed());
      else if (header === 2) {
        const numLit = bits(5) + 257;
        const numDist = bits(5) + 1;
        const numCodeLen = bits(4) + 4;
        const codeLenLengths = new Uint8Array(codeLenCodeMap.length);
        for (let i = 0; i < numCodeLen; ++i) codeLenLengths[codeLenCodeMap[i]!] = bits(3);
        const codeLenTable = huffmanTable(codeLenLengths);
        const lengths = new Uint8Array(numLit + numDist);
        let previous = 0;
        for (let i = 0; i < lengths.length;) {
          const c = code(codeLenTable);
          let repeat: number;
          let what: number;
          if (c === 16) {
            repeat = bits(2) + 3;
            what = previous;
          } else if (c === 17) {
            repeat = bits(3) + 3;
            what = previous = 0;
          } else if (c === 18) {
            repeat = bits(7) + 11;
            what = previous = 0;
          } else {
            lengths[i++] = previous = c;
            continue;
          }
          lengths.fill(what, i, i + repeat);
          i += repeat;
        }
        lit = huffmanTable(lengths.subarray(0, numLit));
        dist = huffmanTable(lengths.subarray(numLit));
      } else throw new Damaged();
      for (;;) {
        let symbol = code(lit);
        if (symbol < 256) {
          grow(1);
          out?.push(symbol);
          continue;
        }
        if (symbol === 256) break;
        symbol = lengthDecode[symbol - 257] ?? 0;
        let extra = symbol >> 16;
        const len = (symbol & 0xffff) + (extra > 0 ? bits(extra) : 0);
        symbol = distDecode[code(dist)] ?? 0;
        extra = symbol >> 16;
        const distance = (symbol & 0xffff) + (extra > 0 ? bits(extra) : 0);
        grow(len);
        if (!out) continue;
        const buffer = out.ensure(out.length + len);
        let pos = out.length;
        for (let k = 0; k < len; ++k, ++pos)
          buffer[pos] = pos >= distance ? buffer[pos - distance]! : 0;
        out.length = pos;
      }
    }
  } catch (error) {
    if (!(error instanceof Damaged)) throw error;
  }
  return produced;
}

// --- LZW, as pdf.js's decoder: an unknown code repeats, the sequence keeps growing ---

export function lzw(input: Uint8Array, earlyChange: number, limit: number): Uint8Array {
  const out = new Output(limit, input.length * 4);
  const values = new Uint8Array(4096);
  const lengths = new Uint16Array(4096).fill(1, 0, 256);
  const previousCodes = new Uint16Array(4096);
  for (let i = 0; i < 256; i++) values[i] = i;
  const sequence = new Uint8Array(4096);
  let sequenceLength = 0;
  let codeLength = 9;
  let nextCode = 258;
  let previous = 0;
  let at = 0;
  let cached = 0;
  let cachedBits = 0;
  for (;;) {
    while (cachedBits < codeLength && at < input.length) {
      cached = ((cached << 8) | input[at++]!) >>> 0;
      cachedBits += 8;
    }
    if (cachedBits < codeLength) break;
    cachedBits -= codeLength;
    const code = (cached >>> cachedBits) & ((1 << codeLength) - 1);
    const hasPrevious = sequenceLength > 0;
    if (code < 256) {
      sequence[0] = code;
      sequenceLength = 1;
    } else if (code >= 258) {
      if (code < nextCode) {
        sequenceLength = lengths[code]!;
        for (let j = sequenceLength - 1, q = code; j >= 0; j--) {
          sequence[j] = values[q]!;
          q = previousCodes[q]!;
        }
      } else {
        sequence[sequenceLength] = sequence[0]!;
        sequenceLength++;
      }
    } else if (code === 256) {
      codeLength = 9;
      nextCode = 258;
      sequenceLength = 0;
      continue;
    } else break;
    if (hasPrevious) {
      previousCodes[nextCode] = previous;
      lengths[nextCode] = lengths[previous]! + 1;
      values[nextCode] = sequence[0]!;
      nextCode++;
      const n = nextCode + earlyChange;
      codeLength = n & (n - 1) ? codeLength : Math.min((Math.log(n) / Math.LN2 + 1) | 0, 12);
    }
    previous = code;
    const buffer = out.ensure(out.length + sequenceLength);
    for (let j = 0; j < sequenceLength; j++) buffer[out.length++] = sequence[j] ?? 0;
  }
  return out.take();
}

export function runLength(input: Uint8Array, limit: number): Uint8Array {
  const out = new Output(limit, input.length * 4);
  for (let at = 0; at < input.length;) {
    const n = input[at++]!;
    if (n === 128) break;
    if (n < 128) {
      const run = input.subarray(at, at + n + 1);
      at += run.length;
      const buffer = out.ensure(out.length + run.length);
      buffer.set(run, out.length);
      out.length += run.length;
    } else {
      if (at >= input.length) break;
      const value = input[at++]!;
      const count = 257 - n;
      const buffer = out.ensure(out.length + count);
      buffer.fill(value, out.length, out.length + count);
      out.length += count;
    }
  }
  return out.take();
}

export function asciiHex(input: Uint8Array, limit: number): Uint8Array {
  const out = new Output(limit, input.length / 2 + 1);
  let high = -1;
  for (const c of input) {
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
  return out.take();
}

export function ascii85(input: Uint8Array, limit: number): Uint8Array {
  const out = new Output(limit, input.length + 16);
  const group: number[] = [];
  const flush = () => {
    const count = group.length;
    if (count < 2) return;
    while (group.length < 5) group.push(84);
    let value = 0;
    for (const digit of group) value = value * 85 + digit;
    for (let n = 0; n < count - 1; n++) out.push(Math.floor(value / 2 ** (24 - 8 * n)) & 0xff);
    group.length = 0;
  };
  for (const c of input) {
    if (c === 0x7e) break;
    if (c === 0x7a && group.length === 0) for (let n = 0; n < 4; n++) out.push(0);
    else if (c >= 0x21 && c <= 0x75) {
      group.push(c - 0x21);
      if (group.length === 5) flush();
    }
  }
  flush();
  return out.take();
}

/** PNG (10 to 15) and TIFF (2) predictors; their output is no longer than their input. */
export function predict(
  input: Uint8Array,
  predictor: number,
  colors: number,
  bitsPerComponent: number,
  columns: number,
): Uint8Array {
  if (predictor <= 1) return input;
  const pixelBytes = Math.max(1, Math.ceil((colors * bitsPerComponent) / 8));
  const rowBytes = Math.ceil((columns * colors * bitsPerComponent) / 8);
  if (!(rowBytes > 0) || rowBytes > input.length + 1) return new Uint8Array(0);
  if (predictor === 2) {
    const out = input.slice();
    if (bitsPerComponent === 8) {
      for (let row = 0; row + rowBytes <= out.length; row += rowBytes) {
        for (let i = row + pixelBytes; i < row + rowBytes; i++)
          out[i] = (out[i]! + out[i - pixelBytes]!) & 0xff;
      }
    }
    return out;
  }
  const rows = Math.floor(input.length / (rowBytes + 1));
  const out = new Uint8Array(rows * rowBytes);
  for (let row = 0; row < rows; row++) {
    const type = input[row * (rowBytes + 1)]!;
    const src = row * (rowBytes + 1) + 1;
    const dst = row * rowBytes;
    for (let i = 0; i < rowBytes; i++) {
      const raw = input[src + i]!;
      const left = i >= pixelBytes ? out[dst + i - pixelBytes]! : 0;
      const up = row > 0 ? out[dst - rowBytes + i]! : 0;
      const upLeft = row > 0 && i >= pixelBytes ? out[dst - rowBytes + i - pixelBytes]! : 0;
      let value = raw;
      if (type === 1) value = raw + left;
      else if (type === 2) value = raw + up;
      else if (type === 3) value = raw + ((left + up) >> 1);
      else if (type === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        value = raw + (pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft);
      }
      out[dst + i] = value & 0xff;
    }
  }
  return out;
}

/**
 * Counts what the platform's decompressor makes of the data, as pdf.js decodes Flate
 * images and Brotli streams through it: input in small pieces so that no piece's
 * output is large, output counted and dropped. Resolves with the count, or with
 * `undefined` past the limit; rejects when the platform lacks the format.
 */
export async function countDecompressed(
  format: "deflate" | "brotli",
  input: Uint8Array,
  limit: number,
  inspect?: (chunk: Uint8Array) => void,
): Promise<number | undefined> {
  const stream = new DecompressionStream(format as CompressionFormat);
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  let count = 0;
  let over = false;
  const reading = (async () => {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      count += value.byteLength;
      inspect?.(value);
      if (count > limit) {
        over = true;
        await reader.cancel();
        return;
      }
    }
  })();
  reading.catch(() => {});
  const PIECE = 1024;
  try {
    for (let at = 0; at < input.length && !over; at += PIECE) {
      await writer.write(input.subarray(at, Math.min(input.length, at + PIECE)) as BufferSource);
    }
    if (!over) await writer.close();
  } catch {
    // Damaged data ends the stream where the platform's decoder ends it.
  }
  await reading.catch(() => {});
  return over ? undefined : count;
}

/** The largest frame a JPEG declares (SOF markers), in decoded bytes. */
export function jpegDecodedBytes(data: Uint8Array): number {
  let largest = 0;
  for (let at = 0; at + 9 < data.length; at++) {
    if (data[at] !== 0xff) continue;
    const marker = data[at + 1]!;
    // SOF0-SOF15 without DHT (C4), JPG (C8) and DAC (CC)
    if (marker < 0xc0 || marker > 0xcf || marker === 0xc4 || marker === 0xc8 || marker === 0xcc)
      continue;
    const height = (data[at + 5]! << 8) | data[at + 6]!;
    const width = (data[at + 7]! << 8) | data[at + 8]!;
    const components = data[at + 9]!;
    largest = Math.max(largest, width * height * Math.max(1, components));
  }
  return largest;
}

/** The image size a JPEG 2000 code stream declares (SIZ marker), in decoded bytes. */
export function jpxDecodedBytes(data: Uint8Array): number {
  let largest = 0;
  for (let at = 0; at + 40 < data.length; at++) {
    if (data[at] !== 0xff || data[at + 1] !== 0x51) continue;
    const u32 = (p: number) =>
      ((data[p]! << 24) | (data[p + 1]! << 16) | (data[p + 2]! << 8) | data[p + 3]!) >>> 0;
    const width = u32(at + 6) - u32(at + 14);
    const height = u32(at + 10) - u32(at + 18);
    const components = (data[at + 38]! << 8) | data[at + 39]!;
    if (width > 0 && height > 0)
      largest = Math.max(largest, width * height * Math.max(1, components));
  }
  return largest;
}
