import { describe, expect, it } from "vitest";
import { LINE_BREAKS, NOT_PLAIN, scanUtf8 } from "./utf8-scan";

// What the scan must agree with, searched in the strictly decoded text: the controls XML
// forbids, U+FFFE, U+FFFF and unpaired surrogates (a pair is one character here), and
// the line breaks that the parser replaces.
// eslint-disable-next-line no-control-regex
const FORBIDDEN = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ud800-\udfff\ufffe\uffff]/u;
const BREAKS = /[\r\u0085\u2028\u2029]/;
const strict = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

function expected(bytes: Uint8Array): number {
  const text = strict.decode(bytes);
  if (FORBIDDEN.test(text)) return NOT_PLAIN;
  return BREAKS.test(text) ? LINE_BREAKS : 0;
}

const utf8 = (text: string): Uint8Array => new TextEncoder().encode(text);

/** The bytes at every offset 0 to 3 of a larger buffer, so that the words fall differently. */
function atEveryOffset(bytes: Uint8Array): Uint8Array[] {
  return [0, 1, 2, 3].map((offset) => {
    const buffer = new Uint8Array(bytes.length + offset + 5).fill(0x01);
    buffer.set(bytes, offset);
    return buffer.subarray(offset, offset + bytes.length);
  });
}

describe("scanUtf8", () => {
  const ascii = "<Invoice>\n\t<cbc:ID>RE-1</cbc:ID>\n</Invoice>";
  it.each([
    ["no bytes", "", 0],
    ["ASCII with tab and line feed", ascii, 0],
    ["a long ASCII text", ascii.repeat(500), 0],
    ["DEL and C1 controls other than U+0085", "a\u007f\u0080\u0084\u0086\u009fb", 0],
    ["umlauts, the euro sign and U+FFFD", "Grüße € \ufffd", 0],
    ["a byte order mark", "\ufeff<a/>", 0],
    ["characters beyond the plane", "x\u{10000}\u{1f600}\u{10ffff}y", 0],
    ["U+2027 and U+202A", "\u2027\u202a", 0],
    ["a carriage return", "<a>\r\n</a>", LINE_BREAKS],
    ["a long text with carriage returns", `${ascii}\r\n`.repeat(500), LINE_BREAKS],
    ["U+0085", "a\u0085", LINE_BREAKS],
    ["U+2028", "\u2028", LINE_BREAKS],
    ["U+2029", "ä\u2029", LINE_BREAKS],
    ["NUL", "<a>\u0000</a>", NOT_PLAIN],
    ["U+0001", "\u0001", NOT_PLAIN],
    ["U+0008", "ab\u0008", NOT_PLAIN],
    ["vertical tab", "\u000b", NOT_PLAIN],
    ["form feed", "\u000c", NOT_PLAIN],
    ["U+000E", "\u000e", NOT_PLAIN],
    ["U+001F", "\u001f", NOT_PLAIN],
    ["U+FFFE", "a\ufffe", NOT_PLAIN],
    ["U+FFFF", "\uffffa", NOT_PLAIN],
    ["U+FFFF after a carriage return", `\r${ascii.repeat(20)}\uffff`, NOT_PLAIN],
  ])("judges %s", (_, text, found) => {
    for (const bytes of atEveryOffset(utf8(text))) {
      expect(expected(bytes)).toBe(found);
      expect(scanUtf8(bytes)).toBe(found);
    }
  });

  it("finds every control, line break and U+FFFE/U+FFFF at every place of a word, a block and the tail", () => {
    const base = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ab";
    const specials = [
      ...Array.from({ length: 0x20 }, (_, c) => String.fromCharCode(c)),
      "\u007f",
      "\u0085",
      "\u00e4",
      "\u2028",
      "\u2029",
      "\u20ac",
      "\ufffd",
      "\ufffe",
      "\uffff",
      "\u{1f600}",
    ];
    for (const special of specials) {
      for (let at = 0; at <= base.length; at++) {
        const text = base.slice(0, at) + special + base.slice(at);
        for (const bytes of atEveryOffset(utf8(text))) {
          expect(scanUtf8(bytes), `${special.codePointAt(0)} at ${at}`).toBe(expected(bytes));
        }
      }
    }
  });

  it("takes a sequence whole across word and block borders, and no other sequence for it", () => {
    const sequences = [
      [0xef, 0xbf, 0xbe],
      [0xef, 0xbf, 0xbf],
      [0xef, 0xbf, 0xbd],
      [0xef, 0xbe, 0xbf],
      [0xee, 0xbf, 0xbf],
      [0xef, 0xbb, 0xbf],
      [0xc2, 0x85],
      [0xc2, 0x84],
      [0xc3, 0x85],
      [0xe2, 0x80, 0xa8],
      [0xe2, 0x80, 0xa9],
      [0xe2, 0x80, 0xaa],
      [0xe2, 0x81, 0xa8],
      [0xe3, 0x80, 0xa8],
    ];
    for (const sequence of sequences) {
      for (let at = 0; at < 40; at++) {
        const bytes = new Uint8Array(48).fill(0x61);
        bytes.set(sequence, at);
        for (const shifted of atEveryOffset(bytes)) {
          expect(scanUtf8(shifted), `${sequence.join(" ")} at ${at}`).toBe(expected(shifted));
        }
      }
    }
  });

  it("agrees with the decoded text on random mixes (fixed seed)", () => {
    let state = 0x2545f491;
    const next = (below: number): number => {
      state ^= state << 13;
      state ^= state >>> 17;
      state ^= state << 5;
      return (state >>> 0) % below;
    };
    const pieces = ["a", "<b x='1'>", "\n", "\t", " ", "ü", "€", "\u{1f600}", "\ufffd", "\u2027"];
    const rare = ["\u0000", "\u0001", "\u000b", "\u001f", "\ufffe", "\uffff"];
    const breaks = ["\r", "\r\n", "\u0085", "\u2028", "\u2029"];
    const seen = new Map<number, number>();
    for (let round = 0; round < 3000; round++) {
      const parts: string[] = [];
      const length = next(200);
      for (let i = 0; i < length; i++) {
        const pick = next(800);
        parts.push(
          pick === 0
            ? rare[next(rare.length)]!
            : pick === 1
              ? breaks[next(breaks.length)]!
              : pieces[next(pieces.length)]!,
        );
      }
      const bytes = utf8(parts.join(""));
      const offset = next(4);
      const buffer = new Uint8Array(bytes.length + offset);
      buffer.set(bytes, offset);
      const view = buffer.subarray(offset);
      const want = expected(view);
      seen.set(want, (seen.get(want) ?? 0) + 1);
      expect(scanUtf8(view), JSON.stringify(parts.join(""))).toBe(want);
    }
    // Each answer was asked for often enough to mean something.
    for (const answer of [0, LINE_BREAKS, NOT_PLAIN]) {
      expect(seen.get(answer) ?? 0).toBeGreaterThan(300);
    }
  });
});
