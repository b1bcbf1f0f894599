import { describe, expect, it } from "vitest";
import { plainUtf8 } from "./utf8-scan";

// What the scan must agree with, searched in the strictly decoded text: the controls XML
// forbids, U+FFFE, U+FFFF and unpaired surrogates (a pair is one character here).
// eslint-disable-next-line no-control-regex
const NOT_PLAIN = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ud800-\udfff\ufffe\uffff]/u;
const strict = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
const expected = (bytes: Uint8Array): boolean => !NOT_PLAIN.test(strict.decode(bytes));

const utf8 = (text: string): Uint8Array => new TextEncoder().encode(text);

/** The bytes at every offset 0 to 3 of a larger buffer, so that the words fall differently. */
function atEveryOffset(bytes: Uint8Array): Uint8Array[] {
  return [0, 1, 2, 3].map((offset) => {
    const buffer = new Uint8Array(bytes.length + offset + 5).fill(0x01);
    buffer.set(bytes, offset);
    return buffer.subarray(offset, offset + bytes.length);
  });
}

describe("plainUtf8", () => {
  const ascii = "<Invoice>\n\t<cbc:ID>RE-1</cbc:ID>\r\n</Invoice>";
  it.each([
    ["no bytes", "", true],
    ["ASCII with tab, line feed and carriage return", ascii, true],
    ["a long ASCII text", ascii.repeat(500), true],
    ["DEL and the C1 controls", "a\u007f\u0080\u0085\u009fb", true],
    ["umlauts, the euro sign and U+FFFD", "Grüße € \ufffd", true],
    ["a byte order mark", "\ufeff<a/>", true],
    ["characters beyond the plane", "x\u{10000}\u{1f600}\u{10ffff}y", true],
    ["U+FFFC and U+FFFD next to each other", "\ufffc\ufffd", true],
    ["NUL", "<a>\u0000</a>", false],
    ["U+0001", "\u0001", false],
    ["U+0008", "ab\u0008", false],
    ["vertical tab", "\u000b", false],
    ["form feed", "\u000c", false],
    ["U+000E", "\u000e", false],
    ["U+001F", "\u001f", false],
    ["U+FFFE", "a\ufffe", false],
    ["U+FFFF", "\uffffa", false],
  ])("judges %s", (_, text, plain) => {
    for (const bytes of atEveryOffset(utf8(text))) {
      expect(expected(bytes)).toBe(plain);
      expect(plainUtf8(bytes)).toBe(plain);
    }
  });

  it("finds every control and U+FFFE/U+FFFF at every place of a word, a block and the tail", () => {
    const base = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ab";
    const specials = [
      ...Array.from({ length: 0x20 }, (_, c) => String.fromCharCode(c)),
      "\u007f",
      "\u00e4",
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
          expect(plainUtf8(bytes), `${special.codePointAt(0)} at ${at}`).toBe(expected(bytes));
        }
      }
    }
  });

  it("does not take EF BF BE/BF apart from its sequence, nor other sequences for it", () => {
    // U+FFFE split over a word or block border, and sequences sharing its first bytes.
    const cases = [
      [0xef, 0xbf, 0xbe],
      [0xef, 0xbf, 0xbf],
      [0xef, 0xbf, 0xbd],
      [0xef, 0xbe, 0xbf],
      [0xee, 0xbf, 0xbf],
      [0xef, 0xbb, 0xbf],
    ];
    for (const sequence of cases) {
      for (let at = 0; at < 40; at++) {
        const bytes = new Uint8Array(48).fill(0x61);
        bytes.set(sequence, at);
        for (const shifted of atEveryOffset(bytes)) {
          expect(plainUtf8(shifted), `${sequence.join(" ")} at ${at}`).toBe(expected(shifted));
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
    const pieces = ["a", "<b x='1'>", "\n", "\t", "\r\n", " ", "ü", "€", "\u{1f600}", "\ufffd"];
    const rare = ["\u0000", "\u0001", "\u000b", "\u001f", "\ufffe", "\uffff"];
    let plain = 0;
    let notPlain = 0;
    for (let round = 0; round < 2000; round++) {
      const parts: string[] = [];
      const length = next(200);
      for (let i = 0; i < length; i++) {
        parts.push(next(400) === 0 ? rare[next(rare.length)]! : pieces[next(pieces.length)]!);
      }
      const bytes = utf8(parts.join(""));
      const offset = next(4);
      const buffer = new Uint8Array(bytes.length + offset);
      buffer.set(bytes, offset);
      const view = buffer.subarray(offset);
      const want = expected(view);
      if (want) plain++;
      else notPlain++;
      expect(plainUtf8(view), parts.join("")).toBe(want);
    }
    // Both answers were asked for often enough to mean something.
    expect(plain).toBeGreaterThan(300);
    expect(notPlain).toBeGreaterThan(300);
  });
});
