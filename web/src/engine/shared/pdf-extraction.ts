// What the UI thread reads from a PDF with pdf.js and hands to the import worker.
import type { Hybrid } from "./model";

/** One file attachment read from a PDF. */
export interface ExtractedAttachment {
  /** The file specification's name, without any folder part. */
  filename: string;
  content: Uint8Array;
}

/** The invoice that a PDF's XMP packet declares: a hybrid's data but the XML's name. */
export type PdfInvoiceMetadata = Omit<Hybrid, "xmlFilename">;

export interface PdfExtraction {
  /** In the order of the embedded-files name tree. */
  attachments: ExtractedAttachment[];
  /** Present only when the XMP packet declares an invoice. */
  metadata?: PdfInvoiceMetadata;
}
