import type { Element } from "@xmldom/xmldom";
import {
  decodeBase64IgnoringWhiteSpace,
  decodeBase64Strict,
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
  const text = object.textContent ?? "";
  let bytes: Uint8Array | null;
  if (text.length <= MAX_BASE64_LENGTH) {
    // Removing white space only shortens the text, so it stays within the bound; the
    // decoder removes it only when the text is not Base64 as it stands.
    bytes = decodeBase64IgnoringWhiteSpace(text, XML_WHITE_SPACE);
  } else {
    const bare = text.replace(XML_WHITE_SPACE, "");
    if (bare.length > MAX_BASE64_LENGTH) throw new Error("Eingebetteter Anhang ist zu groß.");
    bytes = decodeBase64Strict(bare);
  }
  if (bytes === null) throw new Error("Ungültige Base64-Anlage.");
  return classifyAttachment(
    attrOf(object, "filename") ?? "anlage",
    attrOf(object, "mimeCode") ?? "application/octet-stream",
    bytes,
    "XML",
  );
}
