/** What the PDF view test page offers to the browser tests through `window.pdfViewHarness`. */
export interface ShowRequest {
  /** The tab body to show; "none" removes it. */
  tab: "pdf" | "compare" | "none";
  /** The PDF in Base64; the compare tab reads its invoice from the PDF's XML attachment. */
  base64?: string;
}

export interface PdfViewHarness {
  show(request: ShowRequest): Promise<void>;
  /** Whether every PDF handed to a view still holds the bytes it had. */
  bytesIntact(): boolean;
  /** The texts handed to the copy callback so far. */
  copied(): string[];
}

declare global {
  interface Window {
    pdfViewHarness?: PdfViewHarness;
  }
}
