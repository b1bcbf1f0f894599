export interface FaqEntry {
  question: string;
  answer: string;
}

/** The help dialog's questions and answers, in the order shown. */
export const faqEntries: readonly FaqEntry[] = [
  {
    question: "Was ist eine E-Rechnung?",
    answer:
      "Eine E-Rechnung enthält strukturierte, maschinenlesbare Rechnungsdaten, die Software ohne Abtippen weiterverarbeiten kann. Eine gewöhnliche PDF-Datei allein ist dagegen keine E-Rechnung: Sie zeigt die Rechnung nur an.",
  },
  {
    question: "Was sind XRechnung, ZUGFeRD und Factur-X?",
    answer:
      "XRechnung konkretisiert die europäische Norm EN 16931 für Deutschland und wird als UBL- oder CII-XML versendet. ZUGFeRD und Factur-X verbinden typischerweise ein PDF/A-3 mit eingebettetem CII-XML. Die Profile MINIMUM und BASIC WL enthalten weniger Daten als eine vollständige EN-16931-Rechnung.",
  },
  {
    question: "Was bedeutet EN 16931?",
    answer:
      "EN 16931 beschreibt das semantische Datenmodell einer europäischen elektronischen Rechnung. XML-Schema, Geschäftsregeln und, wo sie gelten, zusätzliche CIUS-Regeln wie die der XRechnung müssen jeweils gesondert geprüft werden.",
  },
  {
    question: "Was bedeutet ein Validierungsfehler?",
    answer:
      "Ein offizielles Regelwerk hat eine technische Abweichung gefunden, etwa einen fehlenden Pflichtwert oder einen falschen Betrag. Geben Sie die Regelkennung und den Prüfbericht an den Rechnungssteller weiter. Eine bestandene technische Prüfung ist keine steuerliche oder rechtliche Freigabe.",
  },
  {
    question: "Warum sehen XML und PDF unterschiedlich aus?",
    answer:
      "Das XML beschreibt Daten, das PDF eine gestaltete Ansicht. Layout, Zeilenumbrüche und zusätzliche Texte können sich deshalb unterscheiden. Ein automatischer inhaltlicher Vergleich ist ohne verlässliche Feldzuordnung nicht möglich. Der Viewer erfindet keine Zuordnung und führt keine Texterkennung (OCR) aus.",
  },
  {
    question: "Welche Daten werden übertragen und gespeichert?",
    answer:
      "Dateien, ausgelesene Daten und Prüfberichte bleiben standardmäßig im Arbeitsspeicher und werden weder im LocalStorage noch in IndexedDB oder im Offline-Cache gespeichert. Geöffnete Rechnungen gehen beim Schließen oder Neuladen verloren; sichern Sie benötigte Exporte selbst. Beim Laden der Web-App entstehen übliche Zugriffe auf den Webserver, ohne Tracker und ohne externe Schriftanfragen. Eine optionale Serverprüfung sendet nur das Rechnungs-XML und nur nach Ihrer ausdrücklichen Einwilligung an den dort genannten Dienst.",
  },
  {
    question: "Welche Grenzen gelten?",
    answer:
      "Es gelten höchstens 25 MiB pro Datei, 8 MiB XML, 50 Dateien pro Import, 150 MiB geöffnete Dateien pro Sitzung und 30 Sekunden Verarbeitung pro Datei. Älteres ZUGFeRD-1.0-XML wird nicht unterstützt. PDF/A-3 und Hybrid-Metadaten untersucht die vollständige PDF-Prüfung der Windows-App. Die Web-App ohne Prüfdienst bestätigt keine Konformität, und die inhaltliche Übereinstimmung von sichtbarem PDF und XML wird nicht bestätigt.",
  },
  {
    question: "Wie funktioniert die Offlineprüfung?",
    answer:
      "Die Windows-App nutzt mitgelieferte Java-, KoSIT- und Mustang-Komponenten; eine eigene Java-Installation ist nicht nötig. Im Browser laufen nur Import, Anzeige und Plausibilitätsprüfung lokal. Der optionale Normprüfdienst ist davon getrennt und braucht Ihre ausdrückliche Einwilligung. Der Offline-Cache enthält nur Programmdateien.",
  },
];
