import website from "../../../../config/website.json";
import { APP_VERSION } from "../../engine/version";

/** The provider's imprint page, a value of the build's configuration. */
export const IMPRINT_ADDRESS: string = website.imprint;

export function Footer({ openHelp }: { openHelp: () => void }) {
  return (
    <footer className="app-footer">
      <span>
        Ravelin <span className="version">v{APP_VERSION}</span>
      </span>
      <a href={IMPRINT_ADDRESS} target="_blank" rel="noreferrer">
        Impressum
      </a>
      <button type="button" onClick={openHelp}>
        Datenschutz &amp; Hilfe
      </button>
    </footer>
  );
}
