import type { MouseEvent, Ref } from "react";
import { X } from "lucide-react";
import { APP_VERSION } from "../../engine/shared";
import { faqEntries } from "./faq";

export interface HelpDialogProps {
  /** The dialog element; its owner opens it with `showModal`. */
  ref?: Ref<HTMLDialogElement>;
}

function close(event: MouseEvent<HTMLElement>) {
  event.currentTarget.closest("dialog")?.close();
}

/** Stays mounted, so the questions keep their open or closed state while the app runs. */
export function HelpDialog({ ref }: HelpDialogProps) {
  return (
    <dialog ref={ref} className="help-dialog" aria-labelledby="help-title">
      <div className="dialog-heading">
        <h2 id="help-title">Gut zu wissen</h2>
        <button type="button" className="icon-button" aria-label="Hilfe schließen" onClick={close}>
          <X aria-hidden="true" />
        </button>
      </div>
      <p className="muted">Ravelin · v{APP_VERSION} · Entwicklungsstand</p>
      {faqEntries.map((entry) => (
        <details key={entry.question}>
          <summary>{entry.question}</summary>
          <p>{entry.answer}</p>
        </details>
      ))}
      <button type="button" className="primary" onClick={close}>
        Verstanden
      </button>
    </dialog>
  );
}
