import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ChangeEvent,
  type DragEvent,
} from "react";
import type { ImportedDocument } from "../../engine/shared";
import { holdHostSubscription, type HostBridge } from "../../host";
import { selectedDocument } from "../shell/session";
import {
  abortImport,
  importFiles,
  type EntryTracker,
  type ImportProgress,
  type IntakeShell,
  type RunImport,
} from "./intake";
import { NO_FILES_DROPPED } from "./messages";
import { createSessionAccount } from "./sessionAccount";
import {
  browserFileEntries,
  loadSample as fetchSample,
  openHostFiles,
  takePendingFiles,
  type PendingIntake,
} from "./sources";

export const FILE_INPUT_ACCEPT = ".xml,.pdf,application/xml,application/pdf,text/xml";

export interface IntakeOptions {
  host: HostBridge;
  runImport: RunImport;
  /** The latest session, also between renders. */
  documents: () => readonly ImportedDocument[];
  append: (document: ImportedDocument) => void;
  showToast: (text: string) => void;
  /** The key of the selected document ("" for the first one). */
  selectedKey?: string;
}

/** The session's account to the host, kept while the shell lives. */
function useSessionAccount(
  host: HostBridge,
  documents: () => readonly ImportedDocument[],
  selectedKey: string,
): EntryTracker {
  const account = useMemo(() => createSessionAccount(host, documents), [host, documents]);
  const current = documents();
  const shownKey = selectedDocument(current, selectedKey)?.key;
  useEffect(() => account.show(shownKey), [account, current, shownKey]);
  return account.tracker;
}

/** Every way files come into the session, wired to the shell's state. */
export function useIntake({
  host,
  runImport,
  documents,
  append,
  showToast,
  selectedKey = "",
}: IntakeOptions) {
  const [progress, setProgress] = useState<ImportProgress>({ name: "", index: 0, total: 0 });
  const [dragOver, setDragOver] = useState(false);
  // Files dragged in from outside reach the host; the web view meanwhile only
  // sees the drag leave it, so the host's word is kept apart from the page's.
  const [hostDragOver, setHostDragOver] = useState(false);
  const batch = useRef<AbortController | null>(null);
  const pending = useRef<PendingIntake | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const track = useSessionAccount(host, documents, selectedKey);

  const shell = useMemo<IntakeShell>(
    () => ({
      batch,
      documents,
      append,
      showToast,
      runImport,
      track,
      batchEnded: () => pending.current?.batchEnded(),
      progress: (update) => setProgress((current) => ({ ...current, ...update })),
    }),
    [documents, append, showToast, runImport, track],
  );
  const importEntries = useCallback(
    (entries: Parameters<typeof importFiles>[1]) => importFiles(shell, entries),
    [shell],
  );
  const importBrowserFiles = useCallback(
    (files: readonly File[]) => importEntries(browserFileEntries(files)),
    [importEntries],
  );
  const openFiles = useCallback(() => {
    if (host.inDesktopShell()) void openHostFiles(host, importEntries, showToast);
    else fileInput.current?.click();
  }, [host, importEntries, showToast]);
  const loadSample = useCallback(
    () => void fetchSample(importEntries, showToast),
    [importEntries, showToast],
  );
  const abort = useCallback(() => abortImport(shell), [shell]);

  useEffect(() => {
    if (!host.inDesktopShell()) return undefined;
    const intake = takePendingFiles(host, importEntries, showToast, () => batch.current !== null);
    pending.current = intake;
    return () => {
      intake.stop();
      if (pending.current === intake) pending.current = null;
    };
  }, [host, importEntries, showToast]);
  // Leaving the window ends a running batch.
  useEffect(() => () => batch.current?.abort(), []);
  // Files dragged in from outside reach the host, not the page; it says when.
  useEffect(() => {
    if (!host.inDesktopShell()) return undefined;
    return holdHostSubscription(host, "drag-hover", (event) => {
      const payload = event.payload as { over?: unknown } | null;
      setHostDragOver(payload?.over === true);
    });
  }, [host]);

  const dropTarget = {
    onDragOver: (event: DragEvent<HTMLElement>) => {
      // Without this the webview would open the file itself.
      event.preventDefault();
      setDragOver(true);
    },
    onDragLeave: (event: DragEvent<HTMLElement>) => {
      const next = event.relatedTarget;
      if (!(next instanceof Node) || !event.currentTarget.contains(next)) setDragOver(false);
    },
    onDrop: (event: DragEvent<HTMLElement>) => {
      event.preventDefault();
      setDragOver(false);
      const files = Array.from(event.dataTransfer.files);
      // Text or a link dropped instead of files is no file to open.
      if (files.length === 0) showToast(NO_FILES_DROPPED);
      else void importBrowserFiles(files);
    },
  };

  const fileInputProps = {
    ref: fileInput,
    type: "file",
    multiple: true,
    accept: FILE_INPUT_ACCEPT,
    hidden: true,
    onChange: (event: ChangeEvent<HTMLInputElement>) => {
      const input = event.currentTarget;
      void importBrowserFiles(Array.from(input.files ?? []));
      // Cleared, so that choosing the same file again is a change.
      input.value = "";
    },
  } as const;

  return {
    progress,
    importing: progress.name !== "",
    dragOver: dragOver || hostDragOver,
    dropTarget,
    fileInputProps,
    openFiles,
    loadSample,
    abort,
  };
}
