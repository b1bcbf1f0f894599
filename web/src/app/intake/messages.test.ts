import { describe, expect, it } from "vitest";
import {
  IMPORT_RUNNING,
  PENDING_FAILED,
  PICK_FAILED,
  SAMPLE_FAILED,
  SESSION_LIMIT,
  TOO_MANY_FILES,
  tooLarge,
  unreadable,
} from "./messages";

// The toasts are what the user reads; they are pinned word for word.
describe("intake toasts", () => {
  it.each([
    [IMPORT_RUNNING, "Ein Import läuft bereits."],
    [TOO_MANY_FILES, "Bitte höchstens 50 Dateien pro Import wählen."],
    [SESSION_LIMIT, "Sitzungslimit von 150 MiB erreicht. Bitte Rechnungen schließen."],
    [PICK_FAILED, "Dateien konnten nicht geöffnet werden."],
    [PENDING_FAILED, "Übergebene Dateien konnten nicht geöffnet werden."],
    [SAMPLE_FAILED, "Beispielrechnung konnte nicht geladen werden."],
    [tooLarge("gross.pdf"), "gross.pdf: Datei überschreitet 25 MiB."],
    [unreadable("kaputt.xml"), "kaputt.xml: Datei konnte nicht gelesen werden."],
  ])("%j", (text, expected) => {
    expect(text).toBe(expected);
  });
});
