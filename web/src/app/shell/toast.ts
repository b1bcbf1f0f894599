import { useCallback, useEffect, useState } from "react";

/** How long a toast stays after its text was set. */
export const TOAST_MILLISECONDS = 9000;

export interface Toast {
  /** The one text shown; empty when there is none. */
  text: string;
  /** Replaces the shown text. The same text again keeps its running period. */
  show: (text: string) => void;
  clear: () => void;
}

export function useToast(): Toast {
  // Every change of text gets a new serial, also when several changes fall into one
  // render and end on the text shown before, so each one starts its own period.
  const [toast, setToast] = useState({ text: "", serial: 0 });
  const { text, serial } = toast;
  useEffect(() => {
    if (text === "") return;
    const timer = setTimeout(
      () => setToast((current) => (current.serial === serial ? { text: "", serial } : current)),
      TOAST_MILLISECONDS,
    );
    return () => clearTimeout(timer);
  }, [text, serial]);
  const show = useCallback(
    (next: string) =>
      setToast((current) =>
        current.text === next ? current : { text: next, serial: current.serial + 1 },
      ),
    [],
  );
  const clear = useCallback(() => show(""), [show]);
  return { text, show, clear };
}
