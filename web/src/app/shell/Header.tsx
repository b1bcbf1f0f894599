import { CircleQuestionMark, Moon, Sun } from "lucide-react";

export interface HeaderProps {
  dark: boolean;
  toggleTheme: () => void;
  openHelp: () => void;
}

export function Header({ dark, toggleTheme, openHelp }: HeaderProps) {
  return (
    <header className="app-header">
      <div>
        <div className="product-name">
          <img src="./branding/viewer-icon-v1.svg" alt="" width="40" height="40" />
          <strong>Ravelin</strong>
          <span>Einfach. Lokal. Übersichtlich.</span>
        </div>
      </div>
      <nav className="header-actions" aria-label="Allgemein">
        <span className="local-indicator">Lokale Verarbeitung</span>
        <button
          type="button"
          className="icon-button"
          aria-label={dark ? "Hellen Modus aktivieren" : "Dunklen Modus aktivieren"}
          onClick={toggleTheme}
        >
          {dark ? <Sun aria-hidden="true" /> : <Moon aria-hidden="true" />}
        </button>
        <button type="button" className="help-button" aria-label="Hilfe" onClick={openHelp}>
          <CircleQuestionMark aria-hidden="true" /> Hilfe
        </button>
      </nav>
    </header>
  );
}
