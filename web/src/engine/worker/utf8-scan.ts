/**
 * One pass over bytes already known to be valid UTF-8, sixteen at a time, for what the
 * XML reader would otherwise look for in the decoded text: characters it refuses or
 * looks closer at, and line breaks that the parser turns into line feeds. About a
 * quarter of the cost of a pattern over the text, in V8 and in JavaScriptCore alike.
 */

/** A control other than tab, line feed and carriage return, or U+FFFE or U+FFFF. */
export const NOT_PLAIN = 1;
/** A carriage return, U+0085, U+2028 or U+2029. */
export const LINE_BREAKS = 2;

const HIGH_BITS = 0x80808080 | 0;
const LOW_BITS = 0x7f7f7f7f;
/** Added to a byte's low seven bits, it carries into the byte's high bit from 0x20 on. */
const FROM_SPACE = 0x60606060;

/** The high bit of each zero byte of a word, exactly (no carry reaches a neighbour). */
function zeroBytes(word: number): number {
  return ~(((word & LOW_BITS) + LOW_BITS) | 0 | word) & HIGH_BITS;
}

/** What the controls of a word of ASCII bytes are. */
function controlsOf(word: number): number {
  const controls = ~(((word & LOW_BITS) + FROM_SPACE) | 0 | word) & HIGH_BITS;
  if (controls === 0) return 0;
  const returns = zeroBytes(word ^ 0x0d0d0d0d);
  const allowed = zeroBytes(word ^ 0x09090909) | zeroBytes(word ^ 0x0a0a0a0a) | returns;
  if ((controls & ~allowed) !== 0) return NOT_PLAIN;
  return returns === 0 ? 0 : LINE_BREAKS;
}

/** What the byte at `at` and the sequence it starts are; a byte past the end reads as undefined. */
function byteAt(bytes: Uint8Array, at: number): number {
  const c = bytes[at]!;
  if (c < 0x20) {
    if (c === 0x09 || c === 0x0a) return 0;
    return c === 0x0d ? LINE_BREAKS : NOT_PLAIN;
  }
  if (c < 0xc2) return 0;
  const next = bytes[at + 1];
  // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
  if (c === 0xc2) return next === 0x85 ? LINE_BREAKS : 0;
  if (c === 0xe2) return next === 0x80 && ((bytes[at + 2] ?? 0) | 1) === 0xa9 ? LINE_BREAKS : 0;
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
  if (c === 0xef) return next === 0xbf && ((bytes[at + 2] ?? 0) | 1) === 0xbf ? NOT_PLAIN : 0;
  return 0;
}

function bytesBetween(bytes: Uint8Array, from: number, to: number): number {
  let found = 0;
  for (let at = from; at < to; at++) {
    found |= byteAt(bytes, at);
    if (found & NOT_PLAIN) return NOT_PLAIN;
  }
  return found;
}

/**
 * What valid UTF-8 bytes hold: NOT_PLAIN alone as soon as one such character is found,
 * else LINE_BREAKS or 0. (Valid UTF-8 holds no surrogate.)
 */
export function scanUtf8(bytes: Uint8Array): number {
  const length = bytes.length;
  const head = (4 - (bytes.byteOffset & 3)) & 3;
  if (length < head + 16) return bytesBetween(bytes, 0, length);
  let found = bytesBetween(bytes, 0, head);
  if (found & NOT_PLAIN) return NOT_PLAIN;
  const count = (length - head) >> 2;
  const words = new Int32Array(bytes.buffer, bytes.byteOffset + head, count);
  let index = 0;
  for (; index + 4 <= count; index += 4) {
    const w0 = words[index]!;
    const w1 = words[index + 1]!;
    const w2 = words[index + 2]!;
    const w3 = words[index + 3]!;
    if (((w0 | w1 | w2 | w3) & HIGH_BITS) !== 0) {
      // Beyond ASCII: rare in invoices, so byte by byte.
      const at = head + index * 4;
      found |= bytesBetween(bytes, at, at + 16);
    } else if (
      // A byte below 0x20 in any of the four words leaves a high bit clear.
      (((w0 & LOW_BITS) + FROM_SPACE) &
        ((w1 & LOW_BITS) + FROM_SPACE) &
        ((w2 & LOW_BITS) + FROM_SPACE) &
        ((w3 & LOW_BITS) + FROM_SPACE) &
        HIGH_BITS) !==
      HIGH_BITS
    ) {
      found |= controlsOf(w0) | controlsOf(w1) | controlsOf(w2) | controlsOf(w3);
    }
    if (found & NOT_PLAIN) return NOT_PLAIN;
  }
  found |= bytesBetween(bytes, head + index * 4, length);
  return found & NOT_PLAIN ? NOT_PLAIN : found;
}
