import {
  ArrowUpRight,
  CloudOff,
  FileText,
  FileUp,
  FolderOpen,
  Layers,
  LockKeyhole,
  ShieldCheck,
} from "lucide-react";

export interface WelcomeScreenProps {
  /** An import runs: choosing files and loading the sample wait for it. */
  importing: boolean;
  openFiles: () => void;
  loadSample: () => void;
  openHelp: () => void;
  /** Opens the release dialog on the terms of use. */
  openTerms: () => void;
}

const features = [
  {
    Icon: ShieldCheck,
    title: "Ihre Daten bleiben bei Ihnen",
    lines: ["Keine Konten, keine Tracker.", "Rechnungen bleiben im Arbeitsspeicher."],
  },
  {
    Icon: Layers,
    title: "Ein Viewer, mehrere Formate",
    lines: ["XML verstehen, Positionen prüfen", "und Original-PDFs ansehen."],
  },
  {
    Icon: CloudOff,
    title: "Transparent geprüft",
    lines: ["Plausibilität lokal. Normprüfung", "mit klar ausgewiesenen Prüfschritten."],
  },
];

/** The first screen, shown while the session is empty. */
export function WelcomeScreen({
  importing,
  openFiles,
  loadSample,
  openHelp,
  openTerms,
}: WelcomeScreenProps) {
  return (
    <main className="welcome" id="main">
      <div className="welcome-label">
        <span className="pill">VKZ TOOLS</span> Kostenlos &amp; ohne Registrierung
      </div>
      <h1>
        E-Rechnung kostenlos
        <br />
        <span>öffnen und prüfen.</span>
      </h1>
      <p className="welcome-intro">
        Aus XML wird eine lesbare Rechnung.
        <br className="mobile-break" /> XRechnung und ZUGFeRD direkt auf Ihrem Gerät öffnen.
      </p>
      <section className="drop-zone" aria-label="Rechnung importieren">
        <FileUp className="upload-symbol" aria-hidden="true" />
        <h2>Ihre Rechnung ist hier richtig.</h2>
        <p>
          XML- oder PDF-Dateien hierher ziehen
          <br />
          oder bequem auf Ihrem Gerät auswählen.
        </p>
        <button type="button" className="primary large" disabled={importing} onClick={openFiles}>
          <FolderOpen aria-hidden="true" /> Rechnung auswählen
        </button>
        <p className="file-hint">UBL · CII · ZUGFeRD / Factur-X · bis 25 MiB pro Datei</p>
        <div className="drop-bottom">
          <LockKeyhole aria-hidden="true" /> Die lokale Anzeige lädt Ihre Rechnung nicht hoch.
        </div>
      </section>
      <button type="button" className="example-button" disabled={importing} onClick={loadSample}>
        <FileText aria-hidden="true" /> Erst einmal ausprobieren <span>Beispielrechnung laden</span>
        <ArrowUpRight aria-hidden="true" />
      </button>
      <div className="feature-row">
        {features.map(({ Icon, title, lines }) => (
          <article key={title}>
            <Icon aria-hidden="true" />
            <h3>{title}</h3>
            <p>
              {lines[0]}
              <br />
              {lines[1]}
            </p>
          </article>
        ))}
      </div>
      <p className="usage-note">
        Technische Ergebnisse ersetzen keine steuerliche oder rechtliche Prüfung. Bitte beachten Sie
        die{" "}
        <button type="button" className="text-button" onClick={openTerms}>
          Nutzungsbedingungen
        </button>
        .
      </p>
      <section className="welcome-help">
        <h2>E-Rechnungen verstehen</h2>
        <p>
          XRechnung besteht aus XML-Daten. ZUGFeRD und Factur-X verbinden Rechnungsdaten mit einer
          PDF-Ansicht. Der Viewer macht diese Daten lesbar und zeigt transparent, welche Prüfungen
          ausgeführt wurden.
        </p>
        <button type="button" className="text-button" onClick={openHelp}>
          Formate, Datenschutz &amp; häufige Fragen <ArrowUpRight aria-hidden="true" />
        </button>
      </section>
    </main>
  );
}
