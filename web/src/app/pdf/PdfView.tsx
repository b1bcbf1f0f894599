import { useEffect, useReducer, useRef } from "react";
import { ChevronLeft, ChevronRight, ZoomIn, ZoomOut } from "lucide-react";
import type { PDFDocumentProxy, PDFPageProxy, RenderTask } from "pdfjs-dist";
import { Limits } from "../../engine/shared";
import { openPdf } from "./openPdf";
import { checkPageSize, PAGE_RENDER_FAILED } from "./pageSize";
import { initialViewState, viewReducer } from "./viewState";
import { PDF_SCALES, scaleAt, scaleLabel } from "./zoom";

export const OPEN_TIMED_OUT = "PDF-Vorschau hat das Zeitlimit überschritten.";
export const OPEN_FAILED = "PDF kann nicht sicher angezeigt werden.";
export const PAGE_TIMED_OUT = "PDF-Seite hat das Zeitlimit überschritten.";
export const PAGE_TOO_LARGE = "PDF-Seite überschreitet das Speicherlimit.";
const PAGE_LOADING = "PDF-Seite wird geladen …";
const PASSIVE_NOTE =
  "Aktive PDF-Inhalte, Links, Skripte und Formulare werden nicht ausgeführt. Die Vorschau ist keine PDF/A-Prüfung.";

/** The page on the canvas. */
interface ShownPage {
  proxy: PDFDocumentProxy;
  number: number;
  page: PDFPageProxy;
}

/**
 * Lets pdf.js drop everything it holds of the page shown before (decoded images,
 * operator lists, its drawing canvases) once another page is to be shown, so memory
 * does not grow with the pages seen. pdf.js defers the clean-up until a drawing of that
 * page still under way has ended.
 */
function releaseShownPage(
  shown: { current: ShownPage | null },
  proxy: PDFDocumentProxy | null,
  number: number,
) {
  const previous = shown.current;
  if (previous === null || (previous.proxy === proxy && previous.number === number)) return;
  shown.current = null;
  previous.page.cleanup();
}

export interface PdfViewProps {
  /** The PDF file's bytes; never changed, pdf.js gets a copy. */
  bytes: Uint8Array;
}

/**
 * One page of a PDF at a time as a plain image on a canvas: no text or annotation
 * layer, no links, forms or scripts. Every asynchronous step first checks that it still
 * belongs to the current opening or drawing, so late results change nothing.
 */
export function PdfView({ bytes }: PdfViewProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const shown = useRef<ShownPage | null>(null);
  const [state, dispatch] = useReducer(viewReducer, bytes, initialViewState);
  const { document, page, scaleIndex, error, loading } = state;

  // Other bytes open anew from page 1.
  if (bytes !== state.bytes) dispatch({ type: "open", bytes });

  useEffect(() => {
    const opening = openPdf(bytes);
    let current = true;
    const timer = setTimeout(() => {
      if (!current) return;
      current = false;
      opening.destroy();
      dispatch({ type: "closed", error: OPEN_TIMED_OUT });
    }, Limits.workerTimeout);
    const fail = () => {
      opening.destroy();
      dispatch({ type: "closed", error: OPEN_FAILED });
    };
    opening.promise.then(
      (proxy) => {
        clearTimeout(timer);
        if (!current) return;
        current = false;
        if (proxy.numPages > Limits.pdfPages) fail();
        else dispatch({ type: "opened", document: { proxy, opening } });
      },
      () => {
        clearTimeout(timer);
        if (!current) return;
        current = false;
        fail();
      },
    );
    return () => {
      current = false;
      clearTimeout(timer);
      opening.destroy();
    };
  }, [bytes]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (document === null || canvas === null) return;
    let current = true;
    let drawing: RenderTask | undefined;
    const cancelDrawing = () => {
      drawing?.cancel();
      drawing = undefined;
    };
    // Out of time or over the image bound, the page's work ends with the document.
    const end = (error: string) => {
      if (!current) return;
      current = false;
      clearTimeout(timer);
      cancelDrawing();
      releaseShownPage(shown, null, 0);
      document.opening.destroy();
      dispatch({ type: "closed", error });
    };
    const timer = setTimeout(() => end(PAGE_TIMED_OUT), Limits.workerTimeout);
    document.opening.watchPage(() => end(PAGE_TOO_LARGE));
    const draw = async () => {
      releaseShownPage(shown, document.proxy, page);
      const pdfPage = await document.proxy.getPage(page);
      if (!current) return;
      const viewport = pdfPage.getViewport({ scale: scaleAt(scaleIndex) });
      // Checked before the canvas is touched, so a refused size keeps the last image.
      const size = checkPageSize(viewport.width, viewport.height);
      canvas.width = size.width;
      canvas.height = size.height;
      drawing = pdfPage.render({ canvas, viewport });
      shown.current = { proxy: document.proxy, number: page, page: pdfPage };
      await drawing.promise;
    };
    draw().then(
      () => {
        if (!current) return;
        current = false;
        clearTimeout(timer);
        drawing = undefined;
        dispatch({ type: "drawn" });
      },
      () => {
        if (!current) return;
        current = false;
        clearTimeout(timer);
        drawing = undefined;
        dispatch({ type: "drawFailed", error: PAGE_RENDER_FAILED });
      },
    );
    return () => {
      current = false;
      clearTimeout(timer);
      cancelDrawing();
    };
  }, [document, page, scaleIndex]);

  const pageCount = document?.proxy.numPages;
  return (
    <section aria-label="Original-PDF">
      <div className="pdf-controls">
        <button
          type="button"
          aria-label="Vorherige Seite"
          disabled={page <= 1}
          onClick={() => dispatch({ type: "turn", by: -1 })}
        >
          <ChevronLeft aria-hidden="true" />
        </button>
        <span>
          Seite {page} / {pageCount ?? "–"}
        </span>
        <button
          type="button"
          aria-label="Nächste Seite"
          disabled={pageCount === undefined || page >= pageCount}
          onClick={() => dispatch({ type: "turn", by: 1 })}
        >
          <ChevronRight aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label="Verkleinern"
          disabled={scaleIndex <= 0}
          onClick={() => dispatch({ type: "zoom", by: -1 })}
        >
          <ZoomOut aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label="Vergrößern"
          disabled={scaleIndex >= PDF_SCALES.length - 1}
          onClick={() => dispatch({ type: "zoom", by: 1 })}
        >
          <ZoomIn aria-hidden="true" />
        </button>
        <span>{scaleLabel(scaleIndex)}</span>
      </div>
      {loading && <p role="status">{PAGE_LOADING}</p>}
      {error !== "" && (
        <p className="notice error" role="alert">
          {error}
        </p>
      )}
      <div className="pdf-canvas">
        <canvas
          ref={canvasRef}
          role="img"
          aria-label={`Original-PDF, Seite ${page}. Strukturierte Daten stehen in den anderen Tabs zur Verfügung.`}
        />
      </div>
      <p className="muted">{PASSIVE_NOTE}</p>
    </section>
  );
}
