import { describe, expect, it } from "vitest";
import { Limits } from "../../engine/shared";
import { changelogEntries, releaseDate } from "./changelog";
import { faqEntries } from "./faq";
import { infoView } from "./ReleaseDialog";
import { providerConfig } from "./provider";
import { termsOfUse } from "./terms";

const MiB = 1048576;

describe("change history", () => {
  it("holds six releases, newest first, with their dates and item counts", () => {
    expect(changelogEntries.map((e) => [e.version, e.date, e.changes.length])).toEqual([
      ["0.1.3", "2026-11-22", 5],
      ["0.1.2", "2026-11-22", 6],
      ["0.1.1", "2026-11-22", 4],
      ["0.1.0-dev.3", "2026-11-15", 5],
      ["0.1.0-dev.2", "2026-11-14", 3],
      ["0.1.0-dev.1", "2026-11-14", 3],
    ]);
  });

  it("keeps the release titles as written", () => {
    expect(changelogEntries.map((e) => e.title)).toEqual([
      "MSI-Installer und kostenlose VKZ-Updates",
      "ZUGFeRD 2.5.2 und EN 16931 1.3.17",
      "Automatische VKZ-Updateprüfung aktiviert",
      "Web-App, Windows-Updates und neue Gestaltung",
      "Windows-Normprüfung korrigiert",
      "Erster Entwicklungsstand",
    ]);
  });

  it.each(changelogEntries.map((e) => [e.version, e]))("%s: ISO date, sentences", (_, entry) => {
    expect(entry.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    for (const change of entry.changes) expect(change).toMatch(/^\S.*\.$/);
  });
});

describe("releaseDate", () => {
  it.each([
    ["2026-11-22", "22.11.2026"],
    ["2026-11-14", "14.11.2026"],
    ["2027-01-05", "05.01.2027"],
  ])("%s reads %s", (date, shown) => {
    expect(releaseDate(date)).toBe(shown);
  });
});

describe("terms of use", () => {
  it("has its date, title, the provider line and eight sections with 16 paragraphs", () => {
    expect(termsOfUse.version).toBe("2026-11-22");
    expect(releaseDate(termsOfUse.version)).toBe("22.11.2026");
    expect(termsOfUse.title).toBe("Nutzungsbedingungen");
    expect(termsOfUse.provider).toBe(providerConfig.name);
    expect(termsOfUse.sections.map((s) => [s.title, s.paragraphs.length])).toEqual([
      ["1. Anbieter und Geltungsbereich", 2],
      ["2. Zweck und Grenzen der Anwendung", 2],
      ["3. Eigenverantwortliche Kontrolle und Datensicherung", 2],
      ["4. Verfügbarkeit und Mängel", 2],
      ["5. Haftungsbeschränkung", 4],
      ["6. Nutzungsrechte und Drittkomponenten", 1],
      ["7. Datenschutz und Aktualisierungen", 2],
      ["8. Gesetzliche Rechte und Kontakt", 1],
    ]);
    expect(termsOfUse.sections.flatMap((s) => s.paragraphs)).toHaveLength(16);
  });

  it("quotes the configured provider, address, e-mail and update server", () => {
    const [first] = termsOfUse.sections[0]!.paragraphs;
    expect(first).toContain(providerConfig.name);
    expect(first).toContain(providerConfig.postalAddress);
    expect(first).toContain(providerConfig.email);
    expect(termsOfUse.sections[6]!.paragraphs[1]).toContain(providerConfig.updateServerUrl);
    expect(termsOfUse.sections[7]!.paragraphs[0]).toContain(providerConfig.email);
  });
});

describe("provider configuration", () => {
  it("points only at a reserved example domain over https", () => {
    const reserved = /(^|\.)(example|example\.(org|com|net))$/;
    for (const url of [providerConfig.imprintUrl, providerConfig.updateServerUrl]) {
      const parsed = new URL(url);
      expect(parsed.protocol).toBe("https:");
      expect(parsed.hostname).toMatch(reserved);
    }
    expect(providerConfig.email.split("@")[1]).toMatch(reserved);
  });
});

describe("questions and answers", () => {
  it("asks the eight questions in order", () => {
    expect(faqEntries.map((e) => e.question)).toEqual([
      "Was ist eine E-Rechnung?",
      "Was sind XRechnung, ZUGFeRD und Factur-X?",
      "Was bedeutet EN 16931?",
      "Was bedeutet ein Validierungsfehler?",
      "Warum sehen XML und PDF unterschiedlich aus?",
      "Welche Daten werden übertragen und gespeichert?",
      "Welche Grenzen gelten?",
      "Wie funktioniert die Offlineprüfung?",
    ]);
  });

  it.each(faqEntries.map((e) => [e.question, e.answer]))(
    "%s: two to five sentences",
    (_, answer) => {
      const sentences = answer.split(/(?<=[.!?])\s+(?=[A-ZÄÖÜ])/);
      expect(sentences.length).toBeGreaterThanOrEqual(2);
      expect(sentences.length).toBeLessThanOrEqual(5);
    },
  );

  it("names the limits the engine applies", () => {
    const limits = faqEntries[6]!.answer;
    expect(limits).toContain(`${Limits.fileBytes / MiB} MiB pro Datei`);
    expect(limits).toContain(`${Limits.xmlBytes / MiB} MiB XML`);
    expect(limits).toContain(`${Limits.batchFiles} Dateien pro Import`);
    expect(limits).toContain(`${Limits.sessionBytes / MiB} MiB geöffnete Dateien pro Sitzung`);
    expect(limits).toContain(`${Limits.workerTimeout / 1000} Sekunden Verarbeitung pro Datei`);
  });
});

describe("info parameter", () => {
  it.each([
    ["?info=changelog", "changes"],
    ["?info=nutzungsbedingungen", "terms"],
    ["?x=1&info=changelog", "changes"],
    ["?info=updates", undefined],
    ["?info=Changelog", undefined],
    ["?info=constructor", undefined],
    ["?info=", undefined],
    ["", undefined],
  ])("%j opens %s", (search, view) => {
    expect(infoView(search)).toBe(view);
  });
});
