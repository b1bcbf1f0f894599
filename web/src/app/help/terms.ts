import { providerConfig } from "./provider";

export interface TermsSection {
  title: string;
  paragraphs: string[];
}

export interface TermsOfUse {
  /** The date of the terms, YYYY-MM-DD. */
  version: string;
  title: string;
  /** The provider's name line. */
  provider: string;
  sections: TermsSection[];
}

const { name, postalAddress, email, updateServerUrl } = providerConfig;

export const termsOfUse: TermsOfUse = {
  version: "2026-11-22",
  title: "Nutzungsbedingungen",
  provider: name,
  sections: [
    {
      title: "1. Anbieter und Geltungsbereich",
      paragraphs: [
        `Anbieter dieser Anwendung ist ${name}, ${postalAddress}, E-Mail: ${email}. Diese Nutzungsbedingungen gelten für die Web-App und die Windows-App. Weitere Angaben zum Anbieter finden Sie im verlinkten Impressum.`,
        "Der Viewer wird kostenlos als Entwicklungsstand bereitgestellt. Diese Bedingungen schränken keine zwingenden gesetzlichen Rechte ein. Weitergehende Zusagen, Garantien oder eine individuelle Beratung bedürfen einer ausdrücklichen Vereinbarung.",
      ],
    },
    {
      title: "2. Zweck und Grenzen der Anwendung",
      paragraphs: [
        "Die Anwendung zeigt strukturierte E-Rechnungen an und bietet technische Prüfungen. Sie ist kein Buchhaltungs-, Archivierungs-, Steuer- oder Rechtsberatungsdienst. Ihre Ergebnisse sind technische Hinweise und keine amtliche Zertifizierung oder Freigabe einer Rechnung.",
        "Eine bestandene Prüfung bestätigt weder die sachliche Richtigkeit einer Leistung noch die Identität oder die Bankverbindung des Rechnungsstellers, eine steuerliche Anerkennung oder die Rechtmäßigkeit einer Zahlung. Beachten Sie die angezeigten Prüfschritte und ihre Grenzen. Eine PDF/A-Konformität wird nur gemeldet, wenn eine solche Prüfung tatsächlich ausgeführt wurde; die inhaltliche Übereinstimmung von sichtbarem PDF und XML wird nicht bestätigt.",
      ],
    },
    {
      title: "3. Eigenverantwortliche Kontrolle und Datensicherung",
      paragraphs: [
        "Prüfen Sie wesentliche Rechnungsdaten, Zahlungsdaten und Ergebnisse vor geschäftlichen Entscheidungen anhand der unveränderten Originaldokumente. Klären Sie Abweichungen mit dem Rechnungssteller und holen Sie bei Bedarf fachkundigen Rat ein.",
        "Bewahren Sie die Originaldateien außerhalb des Viewers auf und sichern Sie benötigte Exporte. Geöffnete Rechnungen liegen nur im Arbeitsspeicher und können beim Schließen, beim Neuladen oder bei der Installation eines Updates verloren gehen. Die Anwendung ersetzt keine gesetzliche Aufbewahrung. Die gesetzliche Verantwortung des Anbieters bleibt davon unberührt.",
      ],
    },
    {
      title: "4. Verfügbarkeit und Mängel",
      paragraphs: [
        "Eine dauerhafte, unterbrechungsfreie, fehlerfreie oder für einen bestimmten Zweck geeignete Verfügbarkeit wird nicht zugesagt. Technische Änderungen, Wartungsarbeiten und die Einstellung des kostenlosen Angebots bleiben vorbehalten, soweit keine gesetzliche oder vereinbarte Pflicht entgegensteht.",
        "Mit Blick auf die unentgeltliche Bereitstellung gelten die gesetzlichen Regelungen. Zwingende Rechte bei Mängeln, insbesondere von Verbraucherinnen und Verbrauchern, bleiben unberührt.",
      ],
    },
    {
      title: "5. Haftungsbeschränkung",
      paragraphs: [
        "Der Anbieter haftet unbeschränkt für Vorsatz und grobe Fahrlässigkeit sowie für schuldhaft verursachte Schäden aus der Verletzung des Lebens, des Körpers oder der Gesundheit.",
        "Bei leicht fahrlässiger Verletzung einer wesentlichen Vertragspflicht ist die Haftung auf den bei Vertragsschluss vorhersehbaren, vertragstypischen Schaden begrenzt. Wesentliche Vertragspflichten sind solche, deren Erfüllung die ordnungsgemäße Durchführung des Vertrags überhaupt erst ermöglicht und auf deren Einhaltung Sie regelmäßig vertrauen dürfen.",
        "Im Übrigen ist die Haftung für leichte Fahrlässigkeit ausgeschlossen, soweit das Gesetz dies zulässt. Das gilt auch zugunsten der gesetzlichen Vertreter und Erfüllungsgehilfen des Anbieters.",
        "Unberührt bleiben die zwingende gesetzliche Haftung, insbesondere nach dem Produkthaftungsgesetz, sowie die Haftung für arglistig verschwiegene Mängel und für ausdrücklich übernommene Garantien. Diese Ausnahmen gelten auch für Vermögensschäden, Datenverluste und Schäden durch ein fehlerhaftes Anzeige- oder Prüfergebnis. Ein vollständiger Ausschluss jeder Haftung ist nicht vereinbart.",
      ],
    },
    {
      title: "6. Nutzungsrechte und Drittkomponenten",
      paragraphs: [
        "Sie dürfen die Anwendung privat und geschäftlich bestimmungsgemäß nutzen. Rechte an Marken und Gestaltung verbleiben bei ihren Inhabern. Open-Source-Komponenten unterliegen ihren eigenen Lizenzbedingungen, deren Rechte diese Bedingungen nicht einschränken; die Lizenztexte liegen der Windows-App bei.",
      ],
    },
    {
      title: "7. Datenschutz und Aktualisierungen",
      paragraphs: [
        "Die lokale Anzeige lädt keine Rechnungen hoch. Eine optionale Serverprüfung überträgt das Rechnungs-XML nur nach gesonderter, ausdrücklicher Einwilligung. Mehr dazu finden Sie unter „Datenschutz & Hilfe“.",
        `Die Windows-App fragt beim Start und danach regelmäßig die Updateadresse ${updateServerUrl} des Anbieters ab. Dabei entstehen übliche Serverzugriffe einschließlich Ihrer IP-Adresse; Rechnungen werden nicht übertragen. Ein Update wird nur nach Ihrer Bestätigung heruntergeladen und installiert, und die App prüft vorher die kryptografische Signatur des Pakets. Sichern Sie Rechnungen und Exporte vor der Installation.`,
      ],
    },
    {
      title: "8. Gesetzliche Rechte und Kontakt",
      paragraphs: [
        `Zwingende gesetzliche Schutzrechte bleiben bestehen. Ist eine Bestimmung unwirksam, tritt an ihre Stelle die gesetzliche Regelung; die übrigen Bestimmungen bleiben nach Maßgabe des Gesetzes wirksam. Fragen zum Angebot richten Sie bitte an ${email}.`,
      ],
    },
  ],
};
