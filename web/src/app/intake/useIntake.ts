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
import {
  abortImport,
  importFiles,
  type ImportProgress,
  type IntakeShell,
  type RunImport,
} from "./intake";
import {
  browserFileEntries,
  loadSample as fetchSample,
  openHostFiles,
  takePendingFiles,
  type HostBridge,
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
}

/** Every way files come into the session, wired to the shell's state. */
export function useIntake({ host, runImport, documents, append, showToast }: IntakeOptions) {
  const [progress, setProgress] = useState<ImportProgress>({ name: "", index: 0, total: 0 });
  const [dragOver, setDragOver] = useState(false);
  const batch = useRef<AbortController | null>(null);
  const pending = useRef<PendingIntake | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const shell = useMemo<IntakeShell>(
    () => ({
      batch,
      documents,
      append,
      showToast,
      runImport,
      batchEnded: () => pending.current?.batchEnded(),
      progress: (update) => setProgress((current) => ({ ...current, ...update })),
    }),
    [documents, append, showToast, runImport],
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
      void importBrowserFiles(Array.from(event.dataTransfer.files));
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
    dragOver,
    dropTarget,
    fileInputProps,
    openFiles,
    loadSample,
    abort,
  };
}
