import type { ImportedDocument } from "../../engine/shared";
import type { HostBridge } from "../../host";
import type { EntryTracker } from "./intake";

/**
 * What the host is told of the session, so that a page whose process ended gets it back:
 * which of the host's files the session holds and which one the page is working on (the
 * one being imported, else the one shown).
 */
export interface SessionAccount {
  /** Follows each entry of a batch. */
  tracker: EntryTracker;
  /** The shown document changed (undefined: none is shown). */
  show: (key: string | undefined) => void;
  /** Tells the host the latest account. */
  report: () => void;
}

/**
 * One report at a time, with the latest state. What changes in one run of the page (a
 * file settles, the next one starts) goes out as one report, and an account the host
 * already has is not sent again, so a batch costs one call per file.
 */
export function createSessionAccount(
  host: HostBridge,
  documents: () => readonly ImportedDocument[],
): SessionAccount {
  /** Document key to the host address it was opened from. */
  const addresses = new Map<string, string>();
  /** The host file being imported. */
  let importing: string | null = null;
  /** Host addresses that will not be fetched or were not kept, not yet reported. */
  const dropped: string[] = [];
  let shown: string | null = null;
  let sending = false;
  let again = false;
  /** The account the host last took. */
  let told = "";

  const send = async () => {
    // Whatever the current run of the page still changes goes into this report.
    await Promise.resolve();
    do {
      again = false;
      const open: string[] = [];
      const keys = new Set<string>();
      for (const document of documents()) {
        keys.add(document.key);
        const address = addresses.get(document.key);
        if (address !== undefined) open.push(address);
      }
      for (const key of addresses.keys()) if (!keys.has(key)) addresses.delete(key);
      const gone = dropped.splice(0);
      const working = importing ?? shown;
      const account = JSON.stringify([open, working]);
      if (gone.length === 0 && account === told) continue;
      try {
        await host.invokeCommand("intake_session", { open, working, dropped: gone });
        told = account;
      } catch {
        // Without the account the session is only not brought back after a crash.
      }
    } while (again);
    sending = false;
  };
  const report = () => {
    if (!host.inDesktopShell()) return;
    if (sending) {
      again = true;
      return;
    }
    sending = true;
    void send();
  };
  return {
    report,
    show: (key) => {
      shown = key === undefined ? null : (addresses.get(key) ?? null);
      report();
    },
    tracker: {
      started: (entry) => {
        importing = entry.address ?? null;
      },
      settled: (entry, document) => {
        if (importing === entry.address) importing = null;
        if (entry.address === undefined) return;
        if (document === null) dropped.push(entry.address);
        else addresses.set(document.key, entry.address);
        report();
      },
    },
  };
}
