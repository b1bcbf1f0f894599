/**
 * What the extraction reads from a document once pdf.js has opened it. Free of the
 * browser's pdf.js set-up, so tools outside the browser read PDFs by the same rules.
 */
import type { PDFDocumentProxy } from "pdfjs-dist";
import {
  Limits,
  MAX_PDF_ATTACHMENTS,
  type ExtractedAttachment,
  type Maybe,
  type PdfExtraction,
  type PdfInvoiceMetadata,
} from "../shared";
import { STREAMS_TOO_LARGE } from "./pdf-bound/bound";

/** How the extraction opens a document, on top of the shared options. */
export const EXTRACTION_OPTIONS = {
  disableFontFace: true,
  stopAtErrors: true,
  disableWorkerRendering: true,
  isOffscreenCanvasSupported: false,
} as const;

export const ATTACHMENTS_TOO_LARGE = "PDF-Anhänge überschreiten das Ressourcenlimit.";

/** The refusal of a PDF whose streams decode past their bound (see pdf-bound). */
export function oversizedFailure(kind: "attachment" | "stream" | undefined): Error | undefined {
  if (kind === undefined) return undefined;
  return new Error(kind === "attachment" ? ATTACHMENTS_TOO_LARGE : STREAMS_TOO_LARGE);
}

/** The end of a document when pdf.js fails in its own code rather than on the file. */
export const PDF_UNREADABLE = "PDF konnte nicht gelesen werden.";

const PROGRAMMING_ERROR =
  /^(TypeError|ReferenceError|RangeError|SyntaxError|InternalError|EvalError)\b/;

/**
 * pdf.js's messages about a damaged file stay as they are; its programming errors
 * (an abstract method of a decoder, a TypeError inside the worker) are no message for
 * a user and become one German text.
 */
export function pdfjsFailure(failure: unknown): unknown {
  if (!(failure instanceof Error) || failure.name === "AbortError") return failure;
  const details = (failure as { details?: unknown }).details;
  const programming =
    failure instanceof TypeError ||
    failure instanceof ReferenceError ||
    failure instanceof RangeError ||
    failure.message.startsWith("Abstract method") ||
    (typeof details === "string" && PROGRAMMING_ERROR.test(details));
  return programming ? new Error(PDF_UNREADABLE) : failure;
}

/** Longest XMP value kept, in UTF-16 code units. */
const MAX_XMP_VALUE = 500;

/** A lookup of XMP properties by lower-cased qualified name, as pdf.js offers it. */
export interface XmpProperties {
  get(name: string): unknown;
}

/** Reads the invoice declaration of an XMP packet; undefined when it declares none. */
export function invoiceMetadata(xmp: XmpProperties | null): PdfInvoiceMetadata | undefined {
  const value = (name: string): Maybe<string> => {
    const found = xmp?.get(name);
    return typeof found === "string" ? found.slice(0, MAX_XMP_VALUE) : undefined;
  };
  const prefix = (["fx", "zf", "zugferd"] as const).find(
    (candidate) => value(`${candidate}:documenttype`) === "INVOICE",
  );
  if (prefix === undefined) return undefined;
  return {
    standard: prefix === "fx" ? "Factur-X" : "ZUGFeRD",
    declaredVersion: value(`${prefix}:version`),
    declaredProfile: value(`${prefix}:conformancelevel`),
    documentFilename: value(`${prefix}:documentfilename`),
    pdfaPart: value("pdfaid:part"),
  };
}

/** The last part of a file specification's name; backslashes separate folders too. */
export function attachmentFilename(rawFilename: string): string {
  const path = rawFilename.replaceAll("\\", "/");
  return path.slice(path.lastIndexOf("/") + 1) || "unnamed";
}

/** Reads the attachments and the declared invoice of an opened document, under the limits. */
export async function readPdfDocument(pdf: PDFDocumentProxy): Promise<PdfExtraction> {
  try {
    return await readOpenedDocument(pdf);
  } catch (failure) {
    throw pdfjsFailure(failure);
  }
}

async function readOpenedDocument(pdf: PDFDocumentProxy): Promise<PdfExtraction> {
  if (pdf.numPages > Limits.pdfPages) throw new Error("PDF enthält mehr als 500 Seiten.");
  const catalog = await pdf.getAttachments();
  const files = catalog ? [...catalog] : [];
  if (files.length > MAX_PDF_ATTACHMENTS) throw new Error("PDF enthält zu viele Anhänge.");
  const attachments: ExtractedAttachment[] = [];
  let total = 0;
  // One at a time, so at most one decoded attachment is held beyond the limits.
  for (const [id, file] of files) {
    const content = await pdf.getAttachmentContent(id);
    if (!content) throw new Error("PDF-Anhang konnte nicht gelesen werden.");
    total += content.length;
    if (content.length > Limits.attachmentBytes || total > Limits.totalAttachmentBytes) {
      throw new Error(ATTACHMENTS_TOO_LARGE);
    }
    attachments.push({ filename: attachmentFilename(file.rawFilename), content });
  }
  // An unreadable packet declares nothing.
  const xmp = await pdf.getMetadata().then(
    ({ metadata }): XmpProperties | null => metadata ?? null,
    () => null,
  );
  const metadata = invoiceMetadata(xmp);
  return metadata ? { attachments, metadata } : { attachments };
}
