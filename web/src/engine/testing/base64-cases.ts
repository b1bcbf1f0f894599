// The Base64 texts every decoder of the engine must judge alike: the portable table
// decoder, the engine's own one (where the script engine has it) and both together.

/** The XML reader's white space, as embedded attachments have it removed. */
export const XML_WHITE_SPACE =
  /[ \t\n\v\f\r\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]/g;

/** Text and the Latin-1 text of its bytes. */
export const VALID_BASE64: readonly (readonly [string, string])[] = [
  ["", ""],
  ["TWFu", "Man"],
  ["TWE=", "Ma"],
  ["TQ==", "M"],
  ["TWFuTWFu", "ManMan"],
  ["TWFuTQ==", "ManM"],
  // surplus low bits of a padded group are ignored
  ["TR==", "M"],
  ["TWF=", "Ma"],
  ["+/+/", "\u00fb\u00ff\u00bf"],
];

/** Refused with white space allowed or not. */
export const INVALID_BASE64: readonly string[] = [
  "TWF",
  "TQ=",
  "TWFuT",
  "TQ==TWFu",
  "TW=u",
  "T===",
  "====",
  "-_8A",
  "TWF\u00e4",
  "TWFu====",
  "TWFu\u0000",
];

/** Refused as they stand, read once white space is allowed: text and the Latin-1 text of its bytes. */
export const VALID_WITH_WHITE_SPACE: readonly (readonly [string, string])[] = [
  ["TWFu TWFu", "ManMan"],
  ["TWFu\n", "Man"],
  [" TWFu", "Man"],
  ["TWFu\nTWFu", "ManMan"],
  ["\tTW\u00a0Fu\u2028TW\u3000Fu\ufeff ", "ManMan"],
  ["TW\u000bFu", "Man"],
  ["TQ= =", "M"],
  ["TR=\r\n=", "M"],
  [" \n ", ""],
];

export const INVALID_WITH_WHITE_SPACE: readonly string[] = [
  "TWF\n",
  "TWFu\n=",
  "TQ==\nTWFu",
  "TWFu\u00e4",
  "TW\u200bFu",
];

/** Bytes of every value, in a pseudo-random order, and their Base64 text. */
export function sampleBase64(length: number): { bytes: Uint8Array; text: string } {
  const bytes = new Uint8Array(length);
  for (let index = 0; index < length; index++) bytes[index] = (index * 7919 + (index >> 8)) & 0xff;
  let binary = "";
  for (let start = 0; start < length; start += 8192) {
    binary += String.fromCharCode(...bytes.subarray(start, start + 8192));
  }
  return { bytes, text: btoa(binary) };
}
