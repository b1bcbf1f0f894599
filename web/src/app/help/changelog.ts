export interface ChangelogEntry {
  version: string;
  /** YYYY-MM-DD */
  date: string;
  title: string;
  changes: string[];
}

/** Turns YYYY-MM-DD into DD.MM.YYYY by reversing its parts. */
export function releaseDate(date: string): string {
  return date.split("-").reverse().join(".");
}

/** The change history, newest first. */
export const changelogEntries: readonly ChangelogEntry[] = [
  {
    version: "0.1.3",
    date: "2026-11-22",
    title: "MSI-Installer und kostenlose VKZ-Updates",
    changes: [
      "Windows-Updates prüfen zusätzlich eine getrennte VKZ-Paketsignatur gegen einen öffentlichen Schlüssel, der in die App eingebaut ist.",
      "Vor dem ausdrücklich bestätigten Start des Installationsprogramms werden frische Metadaten, Paketgröße und SHA-256 erneut geprüft.",
      "Der Anwendungsschutz von Windows bleibt aktiv; ohne öffentlich vertrauenswürdiges Windows-Zertifikat kann Windows warnen oder den Start blockieren.",
      "Die automatische Updateprüfung nach dem Start und alle vier Stunden bleibt erhalten, ganz ohne Konto oder Lizenzschlüssel.",
      "Neuer WiX-MSI-Installer; die lokale Version ist noch nicht veröffentlicht.",
    ],
  },
  {
    version: "0.1.2",
    date: "2026-11-22",
    title: "ZUGFeRD 2.5.2 und EN 16931 1.3.17",
    changes: [
      "GROUP-, DETAIL- und INFORMATION-Positionen werden mit Elternbezügen, Rundung und Zwischensummen verarbeitet; Steuer- und Artikelattribute bleiben vollständig erhalten.",
      "Die allgemeine EN-16931-Prüfung der Windows-App und des optionalen Prüfdienstes arbeitet mit den Regeln 1.3.17, das offizielle XRechnung-Regelpaket bleibt getrennt; die Web-App allein führt nur lokale Plausibilitätsprüfungen aus und bestätigt keine vollständige Konformität.",
      "Hybride PDFs prüft die Windows-App einschließlich PDF/A-3 und Hybrid-Metadaten mit Mustang und veraPDF.",
      "Positionsarten und neue Daten erscheinen in Anzeige und Exporten; die geöffneten Dateien bleiben unverändert.",
      "Die Web-App ist auf 0.1.2 aktualisiert und verlinkt den Installer und das vollständige portable Paket.",
      "Die automatische signierte Updateprüfung bleibt aktiv, während Paketdownload und Installation noch auf die Freigabe des Windows-Herausgebers warten.",
    ],
  },
  {
    version: "0.1.1",
    date: "2026-11-22",
    title: "Automatische VKZ-Updateprüfung aktiviert",
    changes: [
      "Die Windows-App sucht nach dem Start und alle vier Stunden über den gemeinsamen VKZ-Updatedienst nach Updates.",
      "Der Prüfschlüssel für den Produktivbetrieb wurde über den bestätigten Build-Kanal übernommen und ist in die App eingebaut.",
      "Die Updateprüfung ist kostenlos und braucht weder Konto noch Lizenzschlüssel oder Geräteaktivierung; Rechnungen werden dabei nicht übertragen.",
      "Download und Installation bleiben gesperrt, bis der Windows-Herausgeber freigegeben ist; der neue Entwicklungsinstaller hat noch kein Authenticode-Zertifikat.",
    ],
  },
  {
    version: "0.1.0-dev.3",
    date: "2026-11-15",
    title: "Web-App, Windows-Updates und neue Gestaltung",
    changes: [
      "Eigenes App-Logo und neue Symbole für Browser und Windows.",
      "Die Windows-App lässt sich direkt auf der Webseite herunterladen.",
      "Automatische Updateprüfung beim Start und alle vier Stunden; installiert wird erst nach Ihrer Bestätigung.",
      "Die Signatur der Windows-Updatepakete wird geprüft.",
      "Änderungsverlauf und Nutzungsbedingungen sind in der Web-App und in der Windows-App sichtbar.",
    ],
  },
  {
    version: "0.1.0-dev.2",
    date: "2026-11-14",
    title: "Windows-Normprüfung korrigiert",
    changes: [
      "Die Aufrufe von KoSIT und Mustang funktionieren auch mit kanonischen Windows-Pfaden.",
      "UBL, CII und eingebettetes ZUGFeRD-XML werden in der Windows-Oberfläche validiert.",
      "Falsche Rechnungssummen werden mit Regelkennung und XML-Fundstelle angezeigt.",
    ],
  },
  {
    version: "0.1.0-dev.1",
    date: "2026-11-14",
    title: "Erster Entwicklungsstand",
    changes: [
      "XRechnung und ZUGFeRD öffnen und lesbar anzeigen.",
      "Stapelimport, PDF-Vorschau und lokale Plausibilitätsprüfung.",
      "Exporte, Offline-Web-App und Windows-Normprüfer, die lokal laufen.",
    ],
  },
];
