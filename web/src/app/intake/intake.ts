import { type ImportedDocument, Limits } from "../../engine/shared";
import { sessionBytes } from "../shell/session";
import {
  IMPORT_RUNNING,
  refused,
  SESSION_LIMIT,
  TOO_MANY_FILES,
  tooLarge,
  unreadable,
} from "./messages";

/** One file offered to the import. */
export interface IntakeEntry {
  /** Shown in messages; becomes the document's filename. */
  name: string;
  /** Size in bytes as the source states it, known before reading. */
  size: number;
  /** Yields the bytes; may fail. */
  read: () => Promise<Uint8Array>;
  /** Refused before it got here (by the host), with the reason to name. */
  refusal?: string;
  /** The host's one-time address of the file, when it came from the host. */
  address?: string;
}

/** What became of one entry: the document made of it, or none. */
export interface EntryTracker {
  /** Its bytes are being read and imported. */
  started: (entry: IntakeEntry) => void;
  /** Done: appended as `document`, or not brought into the session. */
  settled: (entry: IntakeEntry, document: ImportedDocument | null) => void;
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
  track?: EntryTracker;
}

interface ReadAhead {
  entry: IntakeEntry;
  bytes: Promise<Uint8Array>;
}

// Only small files are read ahead: reading a large one early would hold two of them
// in the page at once, and its import outlasts its reading by far anyway.
const READ_AHEAD_BYTES = 2 * 1048576;

const isAbort = (error: unknown): boolean => error instanceof Error && error.name === "AbortError";

/**
 * Brings a batch of files into the session, one after another. Never fails: every
 * problem ends in the toast or, inside the pipeline, in a failed document. A file
 * that cannot be opened fails no other: each one is named with its reason, all of
 * them together in the toast.
 */
export async function importFiles(
  shell: IntakeShell,
  entries: readonly IntakeEntry[],
): Promise<void> {
  const settled = new Set<IntakeEntry>();
  const settle = (entry: IntakeEntry, document: ImportedDocument | null = null) => {
    settled.add(entry);
    shell.track?.settled(entry, document);
  };
  // Everything up to the lock runs before the first await, so a second call sees it.
  if (shell.batch.current !== null) {
    shell.showToast(IMPORT_RUNNING);
    for (const entry of entries) settle(entry);
    return;
  }
  const controller = new AbortController();
  shell.batch.current = controller;
  const { signal } = controller;
  const lines: string[] = [];
  const name = (entry: IntakeEntry, reason: string) => {
    lines.push(refused(entry.name, reason));
    shell.showToast(lines.join("\n"));
    settle(entry);
  };
  const offered = entries.filter((entry) => entry.refusal === undefined);
  const taken = offered.slice(0, Limits.batchFiles);
  for (const entry of entries) {
    if (entry.refusal !== undefined) name(entry, entry.refusal);
  }
  for (const entry of offered.slice(Limits.batchFiles)) name(entry, TOO_MANY_FILES);
  shell.progress({ total: taken.length, index: 0 });
  // Counted once: documents closed during the batch are not subtracted.
  let used = sessionBytes(shell.documents());
  // The next file is read while the current one is imported, so that its import can start
  // as soon as the current one ends; only a small file the limits will let through is read.
  let ahead: ReadAhead | null = null;
  const readAhead = (next: IntakeEntry | undefined, usedAfter: number): ReadAhead | null => {
    if (next === undefined || signal.aborted) return null;
    if (next.size > READ_AHEAD_BYTES || usedAfter + next.size > Limits.sessionBytes) return null;
    // Started at once; a failure, even a synchronous one, is reported when the file's turn
    // comes, and after an abort it never comes.
    const bytes = (async () => next.read())();
    bytes.catch(() => undefined);
    return { entry: next, bytes };
  };
  try {
    for (const [index, entry] of taken.entries()) {
      if (signal.aborted) break;
      shell.progress({ name: entry.name, index });
      if (entry.size > Limits.fileBytes) {
        lines.push(tooLarge(entry.name));
        shell.showToast(lines.join("\n"));
        settle(entry);
        continue;
      }
      if (used + entry.size > Limits.sessionBytes) {
        name(entry, SESSION_LIMIT);
        continue;
      }
      let document: ImportedDocument | null = null;
      try {
        shell.track?.started(entry);
        const read = ahead?.entry === entry ? ahead.bytes : entry.read();
        ahead = null;
        const bytes = await read;
        if (signal.aborted) break;
        const imported = shell.runImport(entry.name, bytes, signal);
        ahead = readAhead(taken[index + 1], used + bytes.length);
        document = await imported;
        used += bytes.length;
        shell.append(document);
      } catch (error) {
        if (isAbort(error)) break;
        lines.push(unreadable(entry.name));
        shell.showToast(lines.join("\n"));
      } finally {
        settle(entry, document);
      }
      shell.progress({ index: index + 1 });
    }
  } finally {
    // What an abort left unread is not brought in; the user asked for that.
    for (const entry of taken) if (!settled.has(entry)) settle(entry);
    shell.progress({ name: "" });
    if (shell.batch.current === controller) shell.batch.current = null;
    shell.batchEnded?.();
  }
}

/** A running batch stops at its next step; the file being processed gets no document. */
export function abortImport(shell: Pick<IntakeShell, "batch">): void {
  shell.batch.current?.abort();
}
