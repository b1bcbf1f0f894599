import type { PDFDocumentProxy } from "pdfjs-dist";
import type { PdfOpening } from "./openPdf";
import { INITIAL_SCALE_INDEX, PDF_SCALES } from "./zoom";

export interface OpenDocument {
  proxy: PDFDocumentProxy;
  opening: PdfOpening;
}

/** What one PDF view shows. */
export interface ViewState {
  /** The bytes of the current opening. */
  bytes: Uint8Array;
  /** None while opening and after a failure. */
  document: OpenDocument | null;
  /** Counted from 1. */
  page: number;
  /** Index into the zoom factors. */
  scaleIndex: number;
  /** The German failure text shown, empty when there is none. */
  error: string;
  /** An opening or a page drawing is under way. */
  loading: boolean;
}

export type ViewAction =
  | { type: "open"; bytes: Uint8Array }
  | { type: "opened"; document: OpenDocument }
  | { type: "closed"; error: string }
  | { type: "turn"; by: 1 | -1 }
  | { type: "zoom"; by: 1 | -1 }
  | { type: "drawn" }
  | { type: "drawFailed"; error: string };

export function initialViewState(bytes: Uint8Array): ViewState {
  return {
    bytes,
    document: null,
    page: 1,
    scaleIndex: INITIAL_SCALE_INDEX,
    error: "",
    loading: true,
  };
}

/** With a document open, a change of page or zoom starts a drawing. */
function redraw(state: ViewState, change: Partial<ViewState>): ViewState {
  return state.document === null
    ? { ...state, ...change }
    : { ...state, ...change, loading: true, error: "" };
}

export function viewReducer(state: ViewState, action: ViewAction): ViewState {
  switch (action.type) {
    case "open":
      // The zoom stays as it was.
      return { ...state, bytes: action.bytes, document: null, page: 1, error: "", loading: true };
    case "opened":
      return { ...state, document: action.document };
    case "closed":
      return { ...state, document: null, error: action.error, loading: false };
    case "turn": {
      const page = state.page + action.by;
      const last = state.document?.proxy.numPages;
      if (page < 1 || (action.by > 0 && (last === undefined || page > last))) return state;
      return redraw(state, { page });
    }
    case "zoom": {
      const scaleIndex = state.scaleIndex + action.by;
      if (scaleIndex < 0 || scaleIndex >= PDF_SCALES.length) return state;
      return redraw(state, { scaleIndex });
    }
    case "drawn":
      return { ...state, loading: false };
    case "drawFailed":
      return { ...state, loading: false, error: action.error };
  }
}
