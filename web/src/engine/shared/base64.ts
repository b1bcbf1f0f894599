// Standard Base64 with padding, both ways: the font hand-over and the PDF sent for
// validation encode with it; the files the host hands over and the attachments an
// invoice embeds are decoded strictly.

/** Bytes per conversion step: far below the argument limit of any script engine. */
const CHUNK_BYTES = 8192;

/** Standard Base64 with padding, through a string of one character per byte built a chunk at a time. */
export function bytesToBase64(bytes: Uint8Array): string {
  const chunks: string[] = [];
  for (let start = 0; start < bytes.length; start += CHUNK_BYTES) {
    chunks.push(String.fromCharCode(...bytes.subarray(start, start + CHUNK_BYTES)));
  }
  return btoa(chunks.join(""));
}

const BASE64_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const BASE64_VALUES = new Int8Array(256).fill(-1);
for (let index = 0; index < BASE64_ALPHABET.length; index++) {
  BASE64_VALUES[BASE64_ALPHABET.charCodeAt(index)] = index;
}

/** The six bits a Base64 character stands for; -1 for any other character. */
function sextet(text: string, index: number): number {
  const code = text.charCodeAt(index);
  return code < 256 ? (BASE64_VALUES[code] ?? -1) : -1;
}

type NativeDecoder = (text: string, options: { lastChunkHandling: "strict" }) => Uint8Array;

/**
 * The engine's own decoder where it has one (JavaScriptCore and current V8 do), many
 * times faster than any loop here. In its strict mode it refuses everything this
 * module refuses, but also surplus bits in a padded group, which we accept, and it
 * skips ASCII white space: callers look at its length or fall back to the table.
 */
const nativeDecoder: NativeDecoder | undefined = (() => {
  const native = (Uint8Array as { fromBase64?: unknown }).fromBase64;
  return typeof native === "function"
    ? (text, options) => (native as NativeDecoder).call(Uint8Array, text, options)
    : undefined;
})();

/** Characters per step of the table decoder, a multiple of sixteen. */
const TABLE_CHUNK = 32768;
let tableState: { pairs: Int16Array; scratch: Uint8Array; halves: Uint16Array } | undefined;
const encoder = new TextEncoder();

/**
 * Two characters, read as one 16-bit word of their ASCII bytes, to their twelve bits
 * (-1 for any pair with a character outside the alphabet), and the scratch buffer the
 * text's bytes are copied into a chunk at a time. Built on first use.
 */
function table(): NonNullable<typeof tableState> {
  if (tableState) return tableState;
  const pairs = new Int16Array(65536).fill(-1);
  const probe = new Uint8Array(2);
  const word = new Uint16Array(probe.buffer);
  for (let first = 0; first < 64; first++) {
    for (let second = 0; second < 64; second++) {
      probe[0] = BASE64_ALPHABET.charCodeAt(first);
      probe[1] = BASE64_ALPHABET.charCodeAt(second);
      pairs[word[0]!] = (first << 6) | second;
    }
  }
  const scratch = new Uint8Array(TABLE_CHUNK);
  tableState = { pairs, scratch, halves: new Uint16Array(scratch.buffer) };
  return tableState;
}

/** Whether a 32-bit word holds its first byte in its lowest bits. */
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/** The length of the padded text's bytes, or -1 when the text cannot be padded Base64. */
function decodedLength(text: string): number {
  const length = text.length;
  if (length % 4 !== 0) return -1;
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  return (length / 4) * 3 - padding;
}

/**
 * The portable decoder: the text's bytes go through a table of character pairs, and
 * on little-endian machines four groups are written as three 32-bit words. Returns
 * null for anything but standard padded Base64.
 */
function decodeByTable(text: string): Uint8Array | null {
  const size = decodedLength(text);
  if (size < 0) return null;
  const bytes = new Uint8Array(size);
  const words = new Uint32Array(bytes.buffer, 0, size >> 2);
  const padding = (text.length / 4) * 3 - size;
  const full = padding === 0 ? text.length : text.length - 4;
  const { pairs, scratch, halves } = table();
  let written = 0;
  for (let start = 0; start < full; start += TABLE_CHUNK) {
    const end = Math.min(start + TABLE_CHUNK, full);
    const chunk = end - start;
    // A character beyond ASCII takes more than one byte and so fills the buffer early.
    const copied = encoder.encodeInto(text.substring(start, end), scratch);
    if (copied.read !== chunk || copied.written !== chunk) return null;
    const count = chunk >> 1;
    let index = 0;
    // Every chunk but the last is whole sixteens, so `written` stays a multiple of twelve.
    if (LITTLE_ENDIAN) {
      for (; index + 8 <= count; index += 8) {
        const g0 = (pairs[halves[index]!]! << 12) | pairs[halves[index + 1]!]!;
        const g1 = (pairs[halves[index + 2]!]! << 12) | pairs[halves[index + 3]!]!;
        const g2 = (pairs[halves[index + 4]!]! << 12) | pairs[halves[index + 5]!]!;
        const g3 = (pairs[halves[index + 6]!]! << 12) | pairs[halves[index + 7]!]!;
        // A character outside the alphabet makes its group negative.
        if ((g0 | g1 | g2 | g3) < 0) return null;
        const at = written >> 2;
        words[at] =
          ((g0 >>> 16) & 0xff) | (g0 & 0xff00) | ((g0 & 0xff) << 16) | ((g1 << 8) & 0xff000000);
        words[at + 1] =
          ((g1 >>> 8) & 0xff) | ((g1 & 0xff) << 8) | (g2 & 0xff0000) | ((g2 & 0xff00) << 16);
        words[at + 2] = (g2 & 0xff) | ((g3 >>> 8) & 0xff00) | ((g3 & 0xff00) << 8) | (g3 << 24);
        written += 12;
      }
    }
    for (; index < count; index += 2) {
      const group = (pairs[halves[index]!]! << 12) | pairs[halves[index + 1]!]!;
      if (group < 0) return null;
      bytes[written] = group >> 16;
      bytes[written + 1] = group >> 8;
      bytes[written + 2] = group;
      written += 3;
    }
  }
  if (padding > 0) {
    // The surplus low bits of the padded group are ignored.
    const group =
      (sextet(text, full) << 18) |
      (sextet(text, full + 1) << 12) |
      (padding === 2 ? 0 : sextet(text, full + 2) << 6);
    if (group < 0) return null;
    bytes[written] = group >> 16;
    if (padding === 1) bytes[written + 1] = group >> 8;
  }
  return bytes;
}

/** The engine's decoder, or null where it has none or refuses the text. */
function decodeNatively(text: string): Uint8Array | null {
  if (nativeDecoder === undefined) return null;
  try {
    return nativeDecoder(text, { lastChunkHandling: "strict" });
  } catch {
    return null;
  }
}

/**
 * Decodes standard padded Base64 and nothing else: complete groups of four, padding
 * only in the last group. The surplus bits of a padded group are ignored. Returns
 * null for any other text.
 */
export function decodeBase64Strict(text: string): Uint8Array | null {
  const size = decodedLength(text);
  if (size < 0) return null;
  const native = decodeNatively(text);
  // White space, which the engine's decoder skips, leaves fewer bytes than the length says.
  if (native !== null) return native.length === size ? native : null;
  return decodeByTable(text);
}

/**
 * The same for a text in which white space may stand anywhere: `whiteSpace` (a
 * global pattern that matches at least ASCII tab, line feed, form feed, carriage
 * return and space) says what is removed before the text is judged.
 */
export function decodeBase64IgnoringWhiteSpace(
  text: string,
  whiteSpace: RegExp,
): Uint8Array | null {
  // Without white space, or with only what the engine's decoder skips, one pass does.
  const direct = nativeDecoder === undefined ? decodeByTable(text) : decodeNatively(text);
  if (direct !== null) return direct;
  const bare = text.replace(whiteSpace, "");
  if (bare.length === text.length && nativeDecoder === undefined) return null;
  return decodeByTable(bare);
}
