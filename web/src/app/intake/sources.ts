import { releaseBuffer } from "../../engine/shared";
import { holdHostSubscription, type HostBridge } from "../../host";
import type { IntakeEntry } from "./intake";
import { PENDING_FAILED, PICK_FAILED, SAMPLE_FAILED } from "./messages";

/**
 * One file as the host offers it: its name, its size and a one-time address on the
 * program's scheme that serves its bytes once; or its name and why it was refused.
 */
export type HostFile =
  { name: string; size: number; address: string } | { name: string; error: string };

export type ImportEntries = (entries: readonly IntakeEntry[]) => Promise<void>;

/** The sample's name in the session, whatever the file is called on disk. */
export const SAMPLE_NAME = "VKZ-Beispielrechnung.xml";
export const SAMPLE_PATH = "./beispiel.xml";

function isHostFile(value: unknown): value is HostFile {
  if (typeof value !== "object" || value === null) return false;
  const file = value as Record<string, unknown>;
  if (typeof file.name !== "string") return false;
  if (typeof file.error === "string") return true;
  return (
    typeof file.address === "string" &&
    typeof file.size === "number" &&
    Number.isSafeInteger(file.size) &&
    file.size >= 0
  );
}

/**
 * The bytes behind a host address: exactly the size the host stated, or a failure.
 * Read piece by piece into one buffer of that size, so the file is not held twice.
 */
async function fetchHostFile(
  address: string,
  size: number,
  fetchFile: typeof fetch,
): Promise<Uint8Array> {
  const response = await fetchFile(address, { cache: "no-store" });
  if (!response.ok) throw new Error(`Antwort ${response.status}`);
  if (!response.body) {
    const whole = new Uint8Array(await response.arrayBuffer());
    if (whole.length !== size) throw new Error("Unvollständige Datei");
    return whole;
  }
  const bytes = new Uint8Array(size);
  const reader = response.body.getReader();
  let filled = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (filled + value.length > size) {
      await reader.cancel();
      throw new Error("Datei größer als angegeben");
    }
    bytes.set(value, filled);
    filled += value.length;
    // The piece is copied; without this, a file's worth of pieces waits for the collector.
    releaseBuffer(value.buffer);
  }
  if (filled !== size) throw new Error("Unvollständige Datei");
  return bytes;
}

/** Entries for a host command's result; anything but a list of files is refused. */
export function hostFileEntries(result: unknown, fetchFile: typeof fetch = fetch): IntakeEntry[] {
  if (!Array.isArray(result) || !result.every(isHostFile)) {
    throw new Error("Unerwartete Antwort des Hosts.");
  }
  return result.map((file) =>
    "error" in file
      ? {
          name: file.name,
          size: 0,
          read: () => Promise.reject(new Error(file.error)),
          refusal: file.error,
        }
      : {
          name: file.name,
          size: file.size,
          address: file.address,
          // Fetched only when its turn comes, so one file at a time is in memory.
          read: () => fetchHostFile(file.address, file.size, fetchFile),
        },
  );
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
    entries = hostFileEntries(await host.invokeCommand("pick_files"));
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
 * "invoices-pending", until the host has none left. While a batch runs the files
 * stay with the host and are taken once it ends, so none is refused as a second
 * import. One fetch at a time; events during a fetch are folded into one more.
 */
export function takePendingFiles(
  host: Pick<HostBridge, "invokeCommand" | "subscribeHostEvent">,
  importEntries: ImportEntries,
  showToast: (text: string) => void,
  batchRunning: () => boolean = () => false,
): PendingIntake {
  let mounted = true;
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
            held = hostFileEntries(await host.invokeCommand("take_pending"));
            // The host hands over at most 50 files at a time; more may wait.
            if (held.length > 0) wanted = true;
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
  const giveUp = holdHostSubscription(host, "invoices-pending", () => {
    wanted = true;
    void drain();
  });
  void drain();
  return {
    stop: () => {
      mounted = false;
      giveUp();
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
