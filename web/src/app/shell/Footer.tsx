import { APP_VERSION } from "../../engine/shared";
import { providerConfig } from "../help";

export function Footer({ openHelp }: { openHelp: () => void }) {
  return (
    <footer className="app-footer">
      <span>
        Ravelin <span className="version">v{APP_VERSION}</span>
      </span>
      <a href={providerConfig.imprintUrl} target="_blank" rel="noreferrer">
        Impressum
      </a>
      <button type="button" onClick={openHelp}>
        Datenschutz &amp; Hilfe
      </button>
    </footer>
  );
}
