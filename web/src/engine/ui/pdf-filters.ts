/**
 * The PDF stream filters that can make a few bytes into many, and the two text
 * encodings often put in front of them, as streaming stages: each takes its input in
 * pieces and hands its output on in pieces, so a bound can stop a chain at any point.
 * Damaged data ends a stage's output where pdf.js's own decoder would end too (fflate
 * throws then; the caller takes that as the end of the stream).
 */
import { Unzlib } from "fflate";

/** Hands a stage's output on. */
export type Sink = (chunk: Uint8Array) => void;
/** One stage: built over the sink its output goes to, it takes its input in pieces. */
export type Stage = (out: Sink) => Sink;

/**
 * Deflate and LZW expand about a thousand times at most, and each piece's output is
 * handed on at once: pieces of 1 KiB keep every hand-out near 1 to 3 MiB.
 */
const INPUT_PIECE = 1024;
const OUTPUT_PIECE = 65536;

function inPieces(push: Sink): Sink {
  return (chunk) => {
    for (let at = 0; at < chunk.length; at += INPUT_PIECE) {
      push(chunk.subarray(at, Math.min(chunk.length, at + INPUT_PIECE)));
    }
  };
}

/** Collects single bytes into pieces for the next stage. */
class Output {
  private buffer = new Uint8Array(OUTPUT_PIECE);
  private used = 0;
  constructor(private readonly out: Sink) {}
  byte(value: number): void {
    this.buffer[this.used++] = value;
    if (this.used === OUTPUT_PIECE) this.flush();
  }
  flush(): void {
    if (this.used === 0) return;
    this.out(this.buffer.slice(0, this.used));
    this.used = 0;
  }
}

const flate: Stage = (out) => {
  const decoder = new Unzlib((chunk) => out(chunk));
  return inPieces((piece) => decoder.push(piece));
};

/** LZW as PDF uses it: 9 to 12 bit codes, 256 clears, 257 ends. */
function lzw(earlyChange: number): Stage {
  return (out) => {
    const prefix = new Int16Array(4096);
    const suffix = new Uint8Array(4096);
    const lengths = new Uint16Array(4096);
    const first = new Uint8Array(4096);
    for (let code = 0; code < 256; code++) {
      suffix[code] = code;
      lengths[code] = 1;
      first[code] = code;
    }
    const string = new Uint8Array(4096);
    const output = new Output(out);
    let width = 9;
    let next = 258;
    let previous = -1;
    let bits = 0;
    let held = 0;
    let ended = false;
    const emit = (code: number) => {
      const length = lengths[code]!;
      for (let at = length - 1, c = code; at >= 0; at--, c = prefix[c]!) string[at] = suffix[c]!;
      for (let at = 0; at < length; at++) output.byte(string[at]!);
    };
    const decode = (code: number): void => {
      if (code === 256) {
        width = 9;
        next = 258;
        previous = -1;
        return;
      }
      if (code === 257) {
        ended = true;
        return;
      }
      let head: number;
      if (code < next && (code < 256 || lengths[code]! > 0)) {
        head = first[code]!;
        emit(code);
      } else if (code === next && previous >= 0) {
        head = first[previous]!;
        emit(previous);
        output.byte(head);
      } else {
        ended = true;
        return;
      }
      if (previous >= 0 && next < 4096) {
        prefix[next] = previous;
        suffix[next] = code === next ? head : first[code]!;
        lengths[next] = lengths[previous]! + 1;
        first[next] = first[previous]!;
        next++;
        if (next + earlyChange >= 1 << width && width < 12) width++;
      }
      previous = code;
    };
    return inPieces((piece) => {
      for (let at = 0; at < piece.length && !ended; at++) {
        held = (held << 8) | piece[at]!;
        bits += 8;
        while (bits >= width && !ended) {
          bits -= width;
          decode((held >>> bits) & ((1 << width) - 1));
        }
        held &= (1 << bits) - 1;
      }
      output.flush();
    });
  };
}

const runLength: Stage = (out) => {
  const output = new Output(out);
  let copy = 0;
  let repeat = -1;
  let ended = false;
  return inPieces((piece) => {
    for (let at = 0; at < piece.length && !ended; at++) {
      const value = piece[at]!;
      if (copy > 0) {
        output.byte(value);
        copy--;
      } else if (repeat > 0) {
        for (let n = 0; n < repeat; n++) output.byte(value);
        repeat = -1;
      } else if (value < 128) {
        copy = value + 1;
      } else if (value > 128) {
        repeat = 257 - value;
      } else {
        ended = true;
      }
    }
    output.flush();
  });
};

const asciiHex: Stage = (out) => {
  const output = new Output(out);
  let high = -1;
  let ended = false;
  return (piece) => {
    for (let at = 0; at < piece.length && !ended; at++) {
      const c = piece[at]!;
      let digit = -1;
      if (c >= 0x30 && c <= 0x39) digit = c - 0x30;
      else if (c >= 0x41 && c <= 0x46) digit = c - 0x37;
      else if (c >= 0x61 && c <= 0x66) digit = c - 0x57;
      else if (c === 0x3e) ended = true;
      if (digit < 0) continue;
      if (high < 0) high = digit;
      else {
        output.byte((high << 4) | digit);
        high = -1;
      }
    }
    if (ended && high >= 0) output.byte(high << 4);
    output.flush();
  };
};

const ascii85: Stage = (out) => {
  const output = new Output(out);
  const group: number[] = [];
  let ended = false;
  const flushGroup = () => {
    const count = group.length;
    if (count < 2) return;
    while (group.length < 5) group.push(84);
    let value = 0;
    for (const digit of group) value = value * 85 + digit;
    for (let n = 0; n < count - 1; n++) output.byte((value >>> (24 - 8 * n)) & 0xff);
    group.length = 0;
  };
  return (piece) => {
    for (let at = 0; at < piece.length && !ended; at++) {
      const c = piece[at]!;
      if (c === 0x7e) {
        flushGroup();
        ended = true;
      } else if (c === 0x7a && group.length === 0) {
        for (let n = 0; n < 4; n++) output.byte(0);
      } else if (c >= 0x21 && c <= 0x75) {
        group.push(c - 0x21);
        if (group.length === 5) flushGroup();
      }
    }
    output.flush();
  };
};

/** The stage of a filter name, full or abbreviated; undefined for filters not counted. */
export function filterStage(name: string, earlyChange: number): Stage | undefined {
  switch (name) {
    case "/FlateDecode":
    case "/Fl":
      return flate;
    case "/LZWDecode":
    case "/LZW":
      return lzw(earlyChange);
    case "/RunLengthDecode":
    case "/RL":
      return runLength;
    case "/ASCIIHexDecode":
    case "/AHx":
      return asciiHex;
    case "/ASCII85Decode":
    case "/A85":
      return ascii85;
    default:
      return undefined;
  }
}

/** Whether a filter can make its output larger than its input by more than a little. */
export function expands(name: string): boolean {
  return !["/ASCIIHexDecode", "/AHx", "/ASCII85Decode", "/A85"].includes(name);
}
