import { lazy, Suspense } from "react";
import type { Invoice } from "../../engine/shared";
import { InvoicePaper } from "../display";

/** The PDF view, fetched with pdf.js the first time a PDF is shown. */
export const PdfView = lazy(() =>
  import("./PdfView").then(({ PdfView }) => ({ default: PdfView })),
);

const COMPARE_NOTE =
  "Manueller Sichtvergleich: Rechnungsnummer, Beträge, Empfänger und Bankdaten können Sie nebeneinander prüfen. Eine zuverlässige automatische Feldzuordnung aus dem PDF ist nicht verfügbar. Inhaltsgleichheit wurde nicht geprüft.";

export interface PdfTabProps {
  /** The document's PDF bytes. */
  bytes: Uint8Array;
}

/** Body of the "Original-PDF" tab. */
export function PdfTab({ bytes }: PdfTabProps) {
  return (
    <Suspense fallback={<p role="status">PDF-Vorschau wird geladen …</p>}>
      <PdfView bytes={bytes} />
    </Suspense>
  );
}

export interface CompareTabProps {
  invoice: Invoice;
  bytes: Uint8Array;
  copy: (text: string) => void;
}

/** Body of the "Vergleich" tab: the PDF beside the readable invoice, always compact. */
export function CompareTab({ invoice, bytes, copy }: CompareTabProps) {
  return (
    <>
      <p className="notice">{COMPARE_NOTE}</p>
      <div className="comparison">
        <div>
          <Suspense fallback={<p>PDF wird geladen …</p>}>
            <PdfView bytes={bytes} />
          </Suspense>
        </div>
        <InvoicePaper invoice={invoice} compact copy={copy} />
      </div>
    </>
  );
}
