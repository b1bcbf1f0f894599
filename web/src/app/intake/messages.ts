/** The intake's toasts. */
export const IMPORT_RUNNING = "Ein Import läuft bereits.";
export const TOO_MANY_FILES = "Bitte höchstens 50 Dateien pro Import wählen.";
export const SESSION_LIMIT = "Sitzungslimit von 150 MiB erreicht. Bitte Rechnungen schließen.";
export const PICK_FAILED = "Dateien konnten nicht geöffnet werden.";
export const PENDING_FAILED = "Übergebene Dateien konnten nicht geöffnet werden.";
export const SAMPLE_FAILED = "Beispielrechnung konnte nicht geladen werden.";

export const tooLarge = (name: string): string => `${name}: Datei überschreitet 25 MiB.`;
export const unreadable = (name: string): string => `${name}: Datei konnte nicht gelesen werden.`;

/** One file that was not opened, and why. */
export const refused = (name: string, reason: string): string =>
  name === "" ? reason : `${name}: ${reason}`;
export const NO_FILES_DROPPED = "Nur Dateien können zum Öffnen abgelegt werden.";
