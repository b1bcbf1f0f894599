import {
  useCallback,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type ComponentType,
  type Ref,
} from "react";
import { RotateCcwClock, X } from "lucide-react";
import { APP_VERSION } from "../../engine/shared";
import { changelogEntries, releaseDate } from "./changelog";
import { showModal } from "./modal";
import { providerConfig } from "./provider";
import { termsOfUse } from "./terms";
import type { UpdatePanelProps, UpdatePanelSlot } from "./update-panel";

export type ReleaseView = "changes" | "terms" | "updates";

/** What the owner of the release dialog may do with it. */
export interface ReleaseDialogHandle {
  /** Selects the view and opens the dialog as a modal unless it is open already. */
  open(view: ReleaseView): void;
}

export interface ReleaseDialogProps {
  /** Number of documents in the session. */
  openInvoices: number;
  /** An import, a validation or a PDF rendering runs. */
  busy: boolean;
  /** The page runs inside the desktop program (the host bridge's inDesktopShell). */
  desktopShell: boolean;
  /** The update panel; it is used only inside the desktop shell. */
  updatePanel?: ComponentType<UpdatePanelProps>;
  ref?: Ref<ReleaseDialogHandle>;
}

const infoViews = new Map<string, ReleaseView>([
  ["changelog", "changes"],
  ["nutzungsbedingungen", "terms"],
]);

/** The view that the page address's `info` parameter asks for, if any. */
export function infoView(search: string): ReleaseView | undefined {
  const value = new URLSearchParams(search).get("info");
  return value === null ? undefined : infoViews.get(value);
}

const headings: Record<ReleaseView, string> = {
  changes: "Was ist neu?",
  terms: "Nutzungsbedingungen",
  updates: "App aktualisieren",
};

const switchLabels: [ReleaseView, string][] = [
  ["changes", "Änderungsverlauf"],
  ["terms", "Nutzungsbedingungen"],
  ["updates", "Updates"],
];

export function ReleaseDialog({
  openInvoices,
  busy,
  desktopShell,
  updatePanel,
  ref,
}: ReleaseDialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  // The page address may ask for a view at start; it is read once, before any effect
  // of the update panel runs.
  const [requested] = useState(() => infoView(window.location.search));
  const [view, setView] = useState<ReleaseView>(requested ?? "changes");
  const Panel = desktopShell ? updatePanel : undefined;

  const open = useCallback((next: ReleaseView) => {
    setView(next);
    showModal(dialogRef.current);
  }, []);
  const openUpdates = useCallback(() => open("updates"), [open]);
  useImperativeHandle(ref, () => ({ open }), [open]);

  useLayoutEffect(() => {
    if (requested !== undefined) showModal(dialogRef.current);
  }, [requested]);

  const render = (slot: UpdatePanelSlot | undefined) => (
    <>
      <nav
        className="release-actions"
        aria-label="Version und Nutzungsbedingungen"
        data-update-state={slot?.state ?? "initializing"}
      >
        <button type="button" onClick={() => open("changes")}>
          <RotateCcwClock aria-hidden="true" /> Was ist neu?
        </button>
        <button type="button" onClick={() => open("terms")}>
          Nutzungsbedingungen
        </button>
        {slot?.barButton}
      </nav>
      <dialog
        ref={dialogRef}
        className="help-dialog release-dialog"
        aria-labelledby="release-title"
      >
        <div className="dialog-heading">
          <h2 id="release-title">{headings[view]}</h2>
          <button
            type="button"
            className="icon-button"
            aria-label="Information schließen"
            onClick={() => dialogRef.current?.close()}
          >
            <X aria-hidden="true" />
          </button>
        </div>
        <p className="muted">Ravelin · v{APP_VERSION}</p>
        <div className="release-tabs" role="group" aria-label="Informationen">
          {switchLabels
            .filter(([id]) => id !== "updates" || slot !== undefined)
            .map(([id, label]) => (
              <button key={id} type="button" aria-pressed={view === id} onClick={() => setView(id)}>
                {label}
              </button>
            ))}
        </div>
        {view === "changes" && <ChangeHistory />}
        {view === "terms" && <TermsContent />}
        {view === "updates" && slot?.view}
        <button type="button" onClick={() => dialogRef.current?.close()}>
          Schließen
        </button>
      </dialog>
    </>
  );

  return Panel ? (
    <Panel openInvoices={openInvoices} busy={busy} openUpdates={openUpdates}>
      {render}
    </Panel>
  ) : (
    render(undefined)
  );
}

function ChangeHistory() {
  return (
    <div className="release-history">
      {changelogEntries.map((entry) => (
        <article key={entry.version}>
          <small>
            {releaseDate(entry.date)} · v{entry.version}
          </small>
          <h3>{entry.title}</h3>
          <ul>
            {entry.changes.map((change) => (
              <li key={change}>{change}</li>
            ))}
          </ul>
        </article>
      ))}
    </div>
  );
}

function TermsContent() {
  return (
    <div className="terms-content">
      <p>
        <strong>{termsOfUse.provider}</strong>
        <br />
        Stand: {releaseDate(termsOfUse.version)}
      </p>
      {termsOfUse.sections.map((section) => (
        <section key={section.title}>
          <h3>{section.title}</h3>
          {section.paragraphs.map((paragraph) => (
            <p key={paragraph}>{paragraph}</p>
          ))}
        </section>
      ))}
      <p>
        <a href={providerConfig.imprintUrl} target="_blank" rel="noreferrer">
          Vollständiges Impressum
        </a>
      </p>
    </div>
  );
}
