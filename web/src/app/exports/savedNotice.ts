import { useEffect } from "react";
import { holdHostSubscription, type HostBridge } from "../../host";

/** The host's word on a download the user saved through its dialog; a cancelled one sends none. */
export const DOWNLOAD_EVENT = "download-finished";
export const SAVE_FAILED = "Die Datei konnte nicht gespeichert werden.";

/** What the toast says for a download's outcome: where the file went, or that it failed. */
export function savedNotice(payload: unknown): string {
  const path = (payload as { path?: unknown } | null)?.path;
  return typeof path === "string" && path !== "" ? `Gespeichert: ${path}` : SAVE_FAILED;
}

/** In the desktop program, every saved export is announced as a toast. */
export function useSavedNotices(
  host: Pick<HostBridge, "inDesktopShell" | "subscribeHostEvent">,
  showToast: (text: string) => void,
): void {
  useEffect(() => {
    if (!host.inDesktopShell()) return;
    return holdHostSubscription(host, DOWNLOAD_EVENT, (event) =>
      showToast(savedNotice(event.payload)),
    );
  }, [host, showToast]);
}
