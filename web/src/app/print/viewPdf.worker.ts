// Builds the view PDF off the page's thread: a 10,000-line invoice takes seconds.
import { fetchSymbolFonts } from "./fontFile";
import type { ViewPdfReply, ViewPdfRequest } from "./pdfWorker";
import { buildViewPdf } from "./viewPdf";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ViewPdfRequest>) => void) | null;
  postMessage(message: ViewPdfReply, transfer?: Transferable[]): void;
};

scope.onmessage = (event) => {
  const { id, invoice, font, base } = event.data;
  buildViewPdf(invoice, font, fetchSymbolFonts(fetch, base)).then(
    (pdf) => scope.postMessage({ id, pdf }, [pdf.buffer]),
    (error: unknown) =>
      scope.postMessage({ id, error: error instanceof Error ? error.message : "" }),
  );
};
