/**
 * One pass over bytes already known to be valid UTF-8, sixteen at a time: whether they
 * hold only characters that the XML checks pass without a closer look. About a quarter
 * of the cost of a pattern over the decoded text.
 */

const HIGH_BITS = 0x80808080 | 0;
const LOW_BITS = 0x7f7f7f7f;
/** Added to a byte's low seven bits, it carries into the byte's high bit from 0x20 on. */
const FROM_SPACE = 0x60606060;

/** The high bit of each zero byte of a word, exactly (no carry reaches a neighbour). */
function zeroBytes(word: number): number {
  return ~(((word & LOW_BITS) + LOW_BITS) | 0 | word) & HIGH_BITS;
}

/** Whether the controls of a word of ASCII bytes are all tab, line feed or carriage return. */
function allowedControls(word: number): boolean {
  const controls = ~(((word & LOW_BITS) + FROM_SPACE) | 0 | word) & HIGH_BITS;
  if (controls === 0) return true;
  const allowed =
    zeroBytes(word ^ 0x09090909) | zeroBytes(word ^ 0x0a0a0a0a) | zeroBytes(word ^ 0x0d0d0d0d);
  return (controls & ~allowed) === 0;
}

/** One byte and the sequence it starts: a control XML allows, or anything but U+FFFE and U+FFFF. */
function plainAt(bytes: Uint8Array, at: number): boolean {
  const c = bytes[at]!;
  if (c < 0x20) return c === 0x09 || c === 0x0a || c === 0x0d;
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF; a byte past the end reads as undefined.
  return c !== 0xef || bytes[at + 1] !== 0xbf || ((bytes[at + 2] ?? 0) | 1) !== 0xbf;
}

function plainBetween(bytes: Uint8Array, from: number, to: number): boolean {
  for (let at = from; at < to; at++) if (!plainAt(bytes, at)) return false;
  return true;
}

/**
 * Whether valid UTF-8 bytes hold no control character but tab, line feed and carriage
 * return, and neither U+FFFE nor U+FFFF. (Valid UTF-8 holds no surrogate.)
 */
export function plainUtf8(bytes: Uint8Array): boolean {
  const length = bytes.length;
  const head = (4 - (bytes.byteOffset & 3)) & 3;
  if (length < head + 16) return plainBetween(bytes, 0, length);
  if (!plainBetween(bytes, 0, head)) return false;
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
      if (!plainBetween(bytes, at, at + 16)) return false;
      continue;
    }
    // A byte below 0x20 in any of the four words leaves a high bit clear.
    const spaces =
      ((w0 & LOW_BITS) + FROM_SPACE) &
      ((w1 & LOW_BITS) + FROM_SPACE) &
      ((w2 & LOW_BITS) + FROM_SPACE) &
      ((w3 & LOW_BITS) + FROM_SPACE);
    if (
      (spaces & HIGH_BITS) !== HIGH_BITS &&
      !(allowedControls(w0) && allowedControls(w1) && allowedControls(w2) && allowedControls(w3))
    ) {
      return false;
    }
  }
  return plainBetween(bytes, head + index * 4, length);
}
