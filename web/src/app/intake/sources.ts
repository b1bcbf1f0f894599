import { decodeBase64Strict } from "../../engine/shared";
import type { IntakeEntry } from "./intake";
import { PENDING_FAILED, PICK_FAILED, SAMPLE_FAILED } from "./messages";

/**
 * One file as the host hands it over: its name and its bytes as one standard Base64
 * text (the webview's replies cannot carry byte arrays; a text is passed on as it is).
 */
export interface PickedFile {
  name: string;
  bytes: string;
}

/** The page's way to the host; absent outside the desktop shell. */
export interface HostBridge {
  inDesktopShell: () => boolean;
  /** The intake's commands take no arguments. */
  invokeCommand: (command: string) => Promise<unknown>;
  subscribeHostEvent: (
    event: string,
    handler: (event: { payload: unknown }) => void,
  ) => Promise<() => void>;
}

export type ImportEntries = (entries: readonly IntakeEntry[]) => Promise<void>;

/** The sample's name in the session, whatever the file is called on disk. */
export const SAMPLE_NAME = "VKZ-Beispielrechnung.xml";
export const SAMPLE_PATH = "./beispiel.xml";

function isPickedFile(value: unknown): value is PickedFile {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as PickedFile).name === "string" &&
    typeof (value as PickedFile).bytes === "string"
  );
}

/** The length of what a padded Base64 text decodes to, known before decoding it. */
function decodedLength(text: string): number {
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor(text.length / 4) * 3 - padding);
}

/** Entries for a host command's result; anything but a list of files is refused. */
export function pickedFileEntries(result: unknown): IntakeEntry[] {
  if (!Array.isArray(result) || !result.every(isPickedFile)) {
    throw new Error("Unerwartete Antwort des Hosts.");
  }
  return result.map((file) => ({
    name: file.name,
    size: decodedLength(file.bytes),
    // A bad text fails this one file, not the batch.
    read: async () => {
      const bytes = decodeBase64Strict(file.bytes);
      if (bytes === null) throw new Error("Ungültige Base64-Daten.");
      return bytes;
    },
  }));
}

/** Entries for dropped or chosen files of the web platform. */
export function browserFileEntries(files: readonly File[]): IntakeEntry[] {
  return files.map((file) => ({
    name: file.name,
    size: file.size,
    read: async () => new Uint8Array(await file.arrayBuffer()),
  }));
}

/** The host's file dialog; a cancelled dialog gives an empty batch. */
export async function openHostFiles(
  host: Pick<HostBridge, "invokeCommand">,
  importEntries: ImportEntries,
  showToast: (text: string) => void,
): Promise<void> {
  let entries: IntakeEntry[];
  try {
    entries = pickedFileEntries(await host.invokeCommand("pick_files"));
  } catch {
    // The host's own text is not shown.
    showToast(PICK_FAILED);
    return;
  }
  await importEntries(entries);
}

/** The hand-over's side of the shell: ends it, and hears when a batch is over. */
export interface PendingIntake {
  stop: () => void;
  /** Takes what waited at the host during the batch that just ended. */
  batchEnded: () => void;
}

/**
 * Fetches the files handed over by the host at start and after every
 * "invoices-pending". While a batch runs the files stay with the host (which
 * keeps room for 50) and are taken once it ends, so none is refused as a second
 * import. One fetch at a time; events during a fetch are folded into one more.
 */
export function takePendingFiles(
  host: Pick<HostBridge, "invokeCommand" | "subscribeHostEvent">,
  importEntries: ImportEntries,
  showToast: (text: string) => void,
  batchRunning: () => boolean = () => false,
): PendingIntake {
  let mounted = true;
  let unsubscribe: (() => void) | undefined;
  let wanted = true;
  let fetching = false;
  // Taken while a batch of another source started meanwhile; imported next.
  let held: IntakeEntry[] = [];
  const drain = async (): Promise<void> => {
    if (fetching) return;
    fetching = true;
    try {
      while (mounted && !batchRunning() && (held.length > 0 || wanted)) {
        if (held.length === 0) {
          wanted = false;
          try {
            held = pickedFileEntries(await host.invokeCommand("take_pending"));
          } catch {
            showToast(PENDING_FAILED);
            continue;
          }
        }
        if (!mounted || batchRunning()) break;
        const entries = held;
        held = [];
        if (entries.length > 0) await importEntries(entries);
      }
    } finally {
      fetching = false;
    }
  };
  host
    .subscribeHostEvent("invoices-pending", () => {
      wanted = true;
      void drain();
    })
    .then(
      (stop) => {
        if (mounted) unsubscribe = stop;
        else stop();
      },
      // Without the event only the start-up fetch brings files in.
      () => undefined,
    );
  void drain();
  return {
    stop: () => {
      mounted = false;
      unsubscribe?.();
    },
    batchEnded: () => void drain(),
  };
}

/** Fetches the sample invoice of the embedded files and imports it under its session name. */
export async function loadSample(
  importEntries: ImportEntries,
  showToast: (text: string) => void,
  fetchFile: typeof fetch = fetch,
): Promise<void> {
  let bytes: Uint8Array;
  try {
    const response = await fetchFile(SAMPLE_PATH);
    if (!response.ok) throw new Error(SAMPLE_FAILED);
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch {
    showToast(SAMPLE_FAILED);
    return;
  }
  await importEntries([{ name: SAMPLE_NAME, size: bytes.length, read: async () => bytes }]);
}
