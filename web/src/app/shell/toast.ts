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
  const [text, setText] = useState("");
  // Keyed on the text: setting the shown text again changes no state, so no new period.
  useEffect(() => {
    if (text === "") return;
    const timer = setTimeout(() => setText(""), TOAST_MILLISECONDS);
    return () => clearTimeout(timer);
  }, [text]);
  const clear = useCallback(() => setText(""), []);
  return { text, show: setText, clear };
}
