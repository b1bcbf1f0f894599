/** Which worker the job starts: the real import worker, or one that never answers. */
export type WorkerChoice = "import" | "stuck";

export interface ImportRun {
  name: string;
  base64: string;
  worker?: WorkerChoice;
  /** Abort the job while pdf.js is reading the file. */
  abortDuringExtraction?: boolean;
}

export interface DocumentSummary {
  keys: string[];
  filename: string;
  error?: string;
  format?: string;
  profile?: string;
  id?: string;
  hybrid?: { standard: string; xmlFilename: string };
  attachments: { name: string; source: string; blocked?: string }[];
  /** SHA-256 of each attachment's bytes, lower-case hexadecimal. */
  digests: string[];
  /** `pdf` holds the very bytes of `original`. */
  pdfMatchesOriginal?: boolean;
  /** `original` (and `pdf`) are the caller's own array, not a copy that came back. */
  keepsCallersBytes: boolean;
  /** The caller's bytes are whole and unchanged after the job. */
  callersBytesIntact: boolean;
  status: string;
  findings: string[];
}

export type ImportOutcome = (
  | { ok: true; document: DocumentSummary }
  | { ok: false; name: string; message: string }
) & {
  elapsed: number;
  /** Ticks of a 100 ms interval on the page while the job ran: the page was not blocked. */
  ticks: number;
  workersStarted: number;
  workersTerminated: number;
  /** Requests the job posted to its worker. */
  posted: number;
  /** How the extraction ended: "resolved", or the name of its rejection; absent when none ran. */
  extraction?: string;
  /** Violations of the content security policy seen so far. */
  violations: string[];
};

/** How the page's Base64 decoders judge one text: the Latin-1 text of its bytes, or null. */
export interface Base64Verdict {
  strict: string | null;
  ignoringWhiteSpace: string | null;
}

export interface ImportHarness {
  run(request: ImportRun): Promise<ImportOutcome>;
  /** Whether the page's script engine has its own Base64 decoder. */
  nativeBase64: boolean;
  decodeBase64(texts: string[]): Base64Verdict[];
}

declare global {
  interface Window {
    importHarness?: ImportHarness;
  }
}
