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

/**
 * Decodes standard padded Base64 and nothing else: complete groups of four, padding
 * only in the last group. The surplus bits of a padded group are ignored. Returns
 * null for any other text.
 */
export function decodeBase64Strict(text: string): Uint8Array | null {
  const length = text.length;
  if (length % 4 !== 0) return null;
  let padding = 0;
  if (text.endsWith("==")) padding = 2;
  else if (text.endsWith("=")) padding = 1;
  const bytes = new Uint8Array((length / 4) * 3 - padding);
  // Attachments run to megabytes: the full groups go through one tight loop, and a
  // negative sextet makes the whole group negative.
  const full = padding === 0 ? length : length - 4;
  let written = 0;
  for (let index = 0; index < full; index += 4) {
    const group =
      (sextet(text, index) << 18) |
      (sextet(text, index + 1) << 12) |
      (sextet(text, index + 2) << 6) |
      sextet(text, index + 3);
    if (group < 0) return null;
    bytes[written] = group >> 16;
    bytes[written + 1] = group >> 8;
    bytes[written + 2] = group;
    written += 3;
  }
  if (padding > 0) {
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
