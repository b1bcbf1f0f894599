/** Longest safe file name, in UTF-16 code units. */
const MAX_FILENAME = 140;

// Control characters, characters Windows refuses in names, and bidirectional
// controls that could make "rechnung‮fdp.exe" look like a PDF.
const UNSAFE_FILENAME_CHARS =
  // eslint-disable-next-line no-control-regex
  /[\u0000-\u001f\u007f-\u009f<>:"|?*\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

const RESERVED_DEVICE_NAME = /^(?:con|prn|aux|nul|com[1-9¹²³]|lpt[1-9¹²³])(?:\.|$)/i;

/** Makes any name taken from a document safe to use as a Windows file name. */
export function sanitizeFilename(name: string): string {
  const lastSeparator = Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\"));
  let safe = name.slice(lastSeparator + 1).replace(UNSAFE_FILENAME_CHARS, "_");
  safe = safe.replace(/^\.+/, "");
  safe = safe.slice(0, MAX_FILENAME);
  safe = safe.replace(/[. ]+$/, "");
  if (safe === "") return "anlage";
  return RESERVED_DEVICE_NAME.test(safe) ? `_${safe}` : safe;
}
