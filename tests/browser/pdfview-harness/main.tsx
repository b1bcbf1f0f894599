// Test page: mounts the PDF and compare tab bodies the way the viewer shell does, for
// PDFs handed in by the browser tests. Built apart from the shipped front end.
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import type { Invoice } from "../../../web/src/engine/shared";
import { CompareTab, PdfTab } from "../../../web/src/app/pdf";
import "../../../web/src/app/styles/app.css";
import { fromBase64 } from "../support/base64";
import type { ShowRequest } from "./api";

interface Shown {
  tab: ShowRequest["tab"];
  bytes?: Uint8Array;
  invoice?: Invoice;
}

const copied: string[] = [];
const handed: [Uint8Array, Uint8Array][] = [];

/** The invoice of a hybrid PDF, read the way the import reads it. */
async function invoiceOf(bytes: Uint8Array): Promise<Invoice> {
  const [{ extractPdf }, { parseInvoice }] = await Promise.all([
    import("../../../web/src/engine/ui/pdf-extract"),
    import("../../../web/src/engine/worker/invoice"),
  ]);
  const { attachments, metadata } = await extractPdf(bytes, new AbortController().signal);
  const xml =
    attachments.find((file) => file.filename === metadata?.documentFilename) ??
    attachments.find((file) => /\.xml$/i.test(file.filename));
  if (xml === undefined) throw new Error("no invoice XML in the PDF");
  return parseInvoice(xml.content);
}

function Harness() {
  const [shown, setShown] = useState<Shown>({ tab: "none" });
  useEffect(() => {
    window.pdfViewHarness = {
      async show({ tab, base64 }) {
        const bytes = base64 === undefined ? undefined : fromBase64(base64);
        if (bytes !== undefined) handed.push([bytes, bytes.slice()]);
        const invoice = tab === "compare" && bytes ? await invoiceOf(bytes) : undefined;
        setShown({ tab, bytes, invoice });
      },
      bytesIntact: () =>
        handed.every(
          ([bytes, copy]) =>
            bytes.length === copy.length && bytes.every((byte, index) => byte === copy[index]),
        ),
      copied: () => [...copied],
    };
  }, []);
  const { tab, bytes, invoice } = shown;
  // The shell's frame around the document area, so the stylesheet lays it out as there.
  return (
    <div className="app has-invoices">
      <div className="workspace">
        <aside className="sidebar" aria-label="Geöffnete Rechnungen" />
        <main className="invoice-main" id="main">
          <div className="document-content" data-tab={tab}>
            {tab === "pdf" && bytes && <PdfTab bytes={bytes} />}
            {tab === "compare" && bytes && invoice && (
              <CompareTab invoice={invoice} bytes={bytes} copy={(text) => copied.push(text)} />
            )}
          </div>
        </main>
      </div>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
