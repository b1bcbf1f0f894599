import { type ImportedDocument, Limits } from "../../engine/shared";
import { sessionBytes } from "../shell/session";
import { IMPORT_RUNNING, SESSION_LIMIT, TOO_MANY_FILES, tooLarge, unreadable } from "./messages";

/** One file offered to the import. */
export interface IntakeEntry {
  /** Shown in messages; becomes the document's filename. */
  name: string;
  /** Size in bytes as the source states it, known before reading. */
  size: number;
  /** Yields the bytes; may fail. */
  read: () => Promise<Uint8Array>;
}

/** The import pipeline for one file; rejects with an "AbortError" when the signal aborts. */
export type RunImport = (
  filename: string,
  bytes: Uint8Array,
  signal: AbortSignal,
) => Promise<ImportedDocument>;

export interface ImportProgress {
  /** The file being processed; empty when no import runs. */
  name: string;
  index: number;
  total: number;
}

/** What the import needs of the shell. */
export interface IntakeShell {
  /** The running batch's controller; its presence is the lock that allows one batch. */
  batch: { current: AbortController | null };
  /** The latest session, also while a batch runs. */
  documents: () => readonly ImportedDocument[];
  /** Appends a document, selects it and shows it on its opening tab. */
  append: (document: ImportedDocument) => void;
  progress: (update: Partial<ImportProgress>) => void;
  showToast: (text: string) => void;
  runImport: RunImport;
  /** Told once a batch has let go of the lock. */
  batchEnded?: () => void;
}

const isAbort = (error: unknown): boolean => error instanceof Error && error.name === "AbortError";

/**
 * Brings a batch of files into the session, one after another. Never fails: every
 * problem ends in the toast or, inside the pipeline, in a failed document.
 */
export async function importFiles(
  shell: IntakeShell,
  entries: readonly IntakeEntry[],
): Promise<void> {
  // Everything up to the lock runs before the first await, so a second call sees it.
  if (shell.batch.current !== null) {
    shell.showToast(IMPORT_RUNNING);
    return;
  }
  if (entries.length > Limits.batchFiles) {
    shell.showToast(TOO_MANY_FILES);
    return;
  }
  const controller = new AbortController();
  shell.batch.current = controller;
  const { signal } = controller;
  shell.progress({ total: entries.length, index: 0 });
  // Counted once: documents closed during the batch are not subtracted.
  let used = sessionBytes(shell.documents());
  try {
    for (const [index, entry] of entries.entries()) {
      if (signal.aborted) break;
      shell.progress({ name: entry.name, index });
      if (entry.size > Limits.fileBytes) {
        shell.showToast(tooLarge(entry.name));
        continue;
      }
      if (used + entry.size > Limits.sessionBytes) {
        shell.showToast(SESSION_LIMIT);
        break;
      }
      try {
        const bytes = await entry.read();
        if (signal.aborted) break;
        const document = await shell.runImport(entry.name, bytes, signal);
        used += bytes.length;
        shell.append(document);
      } catch (error) {
        if (isAbort(error)) break;
        shell.showToast(unreadable(entry.name));
      }
      shell.progress({ index: index + 1 });
    }
  } finally {
    shell.progress({ name: "" });
    if (shell.batch.current === controller) shell.batch.current = null;
    shell.batchEnded?.();
  }
}

/** A running batch stops at its next step; the file being processed gets no document. */
export function abortImport(shell: Pick<IntakeShell, "batch">): void {
  shell.batch.current?.abort();
}
