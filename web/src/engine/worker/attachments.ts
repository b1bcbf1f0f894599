import type { Element } from "@xmldom/xmldom";
import {
  Limits,
  PDF_SIGNATURE,
  sanitizeFilename,
  type Attachment,
  type AttachmentSource,
} from "../shared";
import { attrOf, firstByPath } from "./xml-paths";

/** The types that may be saved, each with the extensions allowed with it. */
const ALLOWED_TYPES: ReadonlyMap<string, readonly string[]> = new Map([
  ["application/pdf", ["pdf"]],
  ["application/xml", ["xml"]],
  ["text/xml", ["xml"]],
  ["text/plain", ["txt"]],
  ["text/csv", ["csv"]],
  ["image/png", ["png"]],
  ["image/jpeg", ["jpg", "jpeg"]],
]);

/** Magic bytes that a file of the type must begin with. */
const SIGNATURES: ReadonlyMap<string, { bytes: readonly number[]; reason: string }> = new Map([
  ["application/pdf", { bytes: PDF_SIGNATURE, reason: "PDF-Signatur fehlt." }],
  ["image/png", { bytes: [0x89, 0x50, 0x4e, 0x47], reason: "PNG-Signatur fehlt." }],
  ["image/jpeg", { bytes: [0xff, 0xd8, 0xff], reason: "JPEG-Signatur fehlt." }],
]);

/** The part after the last ".", lower-cased; a name without "." is its own extension. */
function extensionOf(name: string): string {
  return name.slice(name.lastIndexOf(".") + 1).toLowerCase();
}

function startsWith(bytes: Uint8Array, prefix: readonly number[]): boolean {
  return bytes.length >= prefix.length && prefix.every((byte, index) => bytes[index] === byte);
}

/**
 * The attachment policy: a safe name, the normalised type and, in `blocked`, why the
 * file must not be saved. Later tests overwrite the reason of earlier ones.
 */
export function classifyAttachment(
  name: string,
  declaredMime: string,
  bytes: Uint8Array,
  source: AttachmentSource,
): Attachment {
  const safeName = sanitizeFilename(name);
  // Not trimmed: " ;x" stays " ", which no allowed type matches.
  const mime = declaredMime.toLowerCase().split(";", 1)[0] ?? "";
  const extension = extensionOf(safeName);
  let blocked = "";
  if (!(ALLOWED_TYPES.get(mime)?.includes(extension) ?? false)) {
    blocked = "Dateityp oder Dateiendung ist für den sicheren Download nicht freigegeben.";
  }
  if (bytes.length > Limits.attachmentBytes) blocked = "Anhang überschreitet 10 MiB.";
  const signature = SIGNATURES.get(mime);
  if (signature && !startsWith(bytes, signature.bytes)) blocked = signature.reason;
  return { name: safeName, mime, bytes, source, blocked: blocked === "" ? undefined : blocked };
}

const MIME_BY_EXTENSION: ReadonlyMap<string, string> = new Map([
  ["xml", "application/xml"],
  ["pdf", "application/pdf"],
  ["txt", "text/plain"],
  ["csv", "text/csv"],
  ["png", "image/png"],
  ["jpg", "image/jpeg"],
  ["jpeg", "image/jpeg"],
]);

/** The MIME type of a PDF attachment, which has none of its own, from its name. */
export function mimeByExtension(name: string): string {
  return MIME_BY_EXTENSION.get(extensionOf(name)) ?? "application/octet-stream";
}

/** The longest Base64 text whose decoded size can still be judged by the size test. */
const MAX_BASE64_LENGTH = Math.ceil((Limits.attachmentBytes * 4) / 3) + 4;

// The white space of the XML reader, removed from Base64 text wherever it stands.
const XML_WHITE_SPACE =
  /[ \t\n\v\f\r\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]/g;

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

/**
 * The file that one document reference of an invoice embeds as Base64 text, after the
 * attachment policy; undefined when the reference embeds none (an external link, say).
 */
export function embeddedAttachment(reference: Element, cii = false): Attachment | undefined {
  const object = firstByPath(
    reference,
    cii ? "ram:AttachmentBinaryObject" : "cac:Attachment/cbc:EmbeddedDocumentBinaryObject",
  );
  if (object === undefined) return undefined;
  const text = (object.textContent ?? "").replace(XML_WHITE_SPACE, "");
  if (text.length > MAX_BASE64_LENGTH) throw new Error("Eingebetteter Anhang ist zu groß.");
  const bytes = decodeBase64Strict(text);
  if (bytes === null) throw new Error("Ungültige Base64-Anlage.");
  return classifyAttachment(
    attrOf(object, "filename") ?? "anlage",
    attrOf(object, "mimeCode") ?? "application/octet-stream",
    bytes,
    "XML",
  );
}
