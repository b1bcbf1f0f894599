import { X } from "lucide-react";

export function ToastView({ text, close }: { text: string; close: () => void }) {
  return (
    <div className="toast" role="status">
      <span>{text}</span>
      <button type="button" aria-label="Meldung schließen" onClick={close}>
        <X aria-hidden="true" />
      </button>
    </div>
  );
}
