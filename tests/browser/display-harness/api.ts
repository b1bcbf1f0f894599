/** What the display test page offers to the browser test through `window.displayHarness`. */
export interface HarnessFile {
  name: string;
  /** The file's bytes in Base64. */
  base64: string;
}

export interface DisplayHarness {
  /** Imports the files into the page's session and selects the last one. */
  load(files: HarnessFile[]): Promise<void>;
  /** The texts handed to the copy callback so far. */
  copied(): string[];
  /** How often the view PDF action was started. */
  viewPdfRuns(): number;
}

declare global {
  interface Window {
    displayHarness?: DisplayHarness;
  }
}
