import type { PdfInvoiceMetadata } from "../../../web/src/engine/shared";

/** When the harness aborts the extraction: never, before it starts, or after a delay in ms. */
export type AbortPlan = "never" | "before" | number;

export interface AttachmentSummary {
  filename: string;
  length: number;
  sha256: string;
  /** The text of an attachment whose name ends in ".xml". */
  text?: string;
}

export type ExtractionOutcome = (
  | {
      ok: true;
      attachments: AttachmentSummary[];
      hasMetadata: boolean;
      metadata: PdfInvoiceMetadata | null;
    }
  | { ok: false; name: string; message: string; isError: boolean }
) & {
  /** The caller's byte array is unchanged afterwards. */
  inputIntact: boolean;
};

/** What two stream checks of the same array, and one of an equal array, did. */
export interface RepeatedCheck {
  /** Check workers started, in all. */
  workers: number;
  /** Each check's verdict: "ok" with a copy of its own and equal to the bytes, or the bound. */
  verdicts: string[];
}

export interface PdfHarness {
  extract(base64: string, abort?: AbortPlan): Promise<ExtractionOutcome>;
  checkRepeatedly(base64: string): Promise<RepeatedCheck>;
}

declare global {
  interface Window {
    pdfHarness?: PdfHarness;
  }
}
