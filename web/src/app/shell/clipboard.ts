export const COPIED = "In die Zwischenablage kopiert.";
export const COPY_UNAVAILABLE = "Kopieren nicht verfügbar. Bitte den Wert manuell markieren.";

/** Writes a value as it is stored and reports the outcome through the toast. */
export async function copyToClipboard(
  text: string,
  showToast: (text: string) => void,
  clipboard: Pick<Clipboard, "writeText"> | undefined = globalThis.navigator?.clipboard,
): Promise<void> {
  try {
    if (clipboard === undefined) throw new Error(COPY_UNAVAILABLE);
    await clipboard.writeText(text);
    showToast(COPIED);
  } catch {
    showToast(COPY_UNAVAILABLE);
  }
}
