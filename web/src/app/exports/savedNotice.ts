import { useEffect } from "react";

/** The host's word on a download the user saved through its dialog; a cancelled one sends none. */
export const DOWNLOAD_EVENT = "download-finished";
export const SAVE_FAILED = "Die Datei konnte nicht gespeichert werden.";

/** What the toast says for a download's outcome: where the file went, or that it failed. */
export function savedNotice(payload: unknown): string {
  const path = (payload as { path?: unknown } | null)?.path;
  return typeof path === "string" && path !== "" ? `Gespeichert: ${path}` : SAVE_FAILED;
}

export interface DownloadEvents {
  inDesktopShell: () => boolean;
  subscribeHostEvent: (
    event: string,
    handler: (event: { payload: unknown }) => void,
  ) => Promise<() => void>;
}

/** In the desktop program, every saved export is announced as a toast. */
export function useSavedNotices(host: DownloadEvents, showToast: (text: string) => void): void {
  useEffect(() => {
    if (!host.inDesktopShell()) return;
    let wanted = true;
    let unsubscribe: (() => void) | undefined;
    host
      .subscribeHostEvent(DOWNLOAD_EVENT, (event) => {
        if (wanted) showToast(savedNotice(event.payload));
      })
      .then(
        (end) => {
          if (wanted) unsubscribe = end;
          else end();
        },
        () => undefined,
      );
    return () => {
      wanted = false;
      unsubscribe?.();
    };
  }, [host, showToast]);
}
