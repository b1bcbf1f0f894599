import { sanitizeFilename } from "../../engine/shared";

/** Extensions allowed per MIME type; the first is appended when the name has none of them. */
const EXTENSIONS: ReadonlyMap<string, readonly [string, ...string[]]> = new Map([
  ["application/xml", ["xml"]],
  ["text/xml", ["xml"]],
  ["application/pdf", ["pdf"]],
  ["text/plain", ["txt"]],
  ["text/csv", ["csv"]],
  ["application/json", ["json"]],
  ["application/zip", ["zip"]],
  ["text/html", ["html"]],
  ["image/png", ["png"]],
  ["image/jpeg", ["jpg", "jpeg"]],
]);
const OTHER_EXTENSIONS = ["bin"] as const;

/** Longest offered name, in UTF-16 code units. */
const MAX_NAME = 140;
/** Object URLs are released after this time, so large contents do not stay in memory. */
const REVOKE_AFTER_MS = 30000;

/** The file name offered for a proposed name and a MIME type. */
export function downloadName(proposed: string, mime: string): string {
  const type = (mime.split(";")[0] ?? "").trim().toLowerCase();
  const allowed = EXTENSIONS.get(type) ?? OTHER_EXTENSIONS;
  const safe = sanitizeFilename(proposed);
  const extension = safe.slice(safe.lastIndexOf(".") + 1).toLowerCase();
  if (allowed.includes(extension)) return safe;
  const appended = allowed[0];
  const stem = safe.slice(0, MAX_NAME - 1 - appended.length).replace(/[. ]+$/, "") || "anlage";
  return `${stem}.${appended}`;
}

/** A Blob of the content: a text as UTF-8, bytes as a copy of exactly the view's bytes. */
export function downloadBlob(content: string | Uint8Array, mime: string): Blob {
  const part = typeof content === "string" ? content : content.slice();
  return new Blob([part], { type: mime });
}

/** Saves a content through the webview's download of an object URL. */
export function downloadFile(proposed: string, content: string | Uint8Array, mime: string): void {
  const url = URL.createObjectURL(downloadBlob(content, mime));
  const anchor = document.createElement("a");
  anchor.href = url;
  anchor.download = downloadName(proposed, mime);
  document.body.append(anchor);
  anchor.click();
  anchor.remove();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
}
