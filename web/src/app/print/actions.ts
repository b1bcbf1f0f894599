import type { ImportedDocument, Invoice } from "../../engine/shared";
import type { DocumentActions, ShellOperations } from "../shell/actions";
import { downloadFile } from "../exports/download";
import { PDF_MIME } from "../exports/files";
import { fetchFontBase64 } from "./fontFile";
import { renderViewPdfInWorker } from "./pdfWorker";
import { printWithRepeatedHeaders } from "./printCopy";

export const EXPORT_FAILED = "PDF-Export fehlgeschlagen.";
/** Time for the overview to render in full before the print dialog takes its picture. */
export const PRINT_DELAY_MS = 100;

/** What the two actions use besides the shell; tests hand in their own. */
export interface PrintServices {
  fetch: typeof fetch;
  /** Renders the invoice with the main font as Base64 (in the page: in a worker). */
  render: (invoice: Invoice, font: string) => Promise<Uint8Array>;
  download: typeof downloadFile;
  print: () => void;
}

const browserServices: PrintServices = {
  fetch: (...args) => fetch(...args),
  render: renderViewPdfInWorker,
  download: downloadFile,
  print: () => printWithRepeatedHeaders(() => window.print()),
};

/** The proposed name: the invoice number, or "rechnung", and "-ansicht.pdf". */
export function viewPdfName(id: string | undefined): string {
  return `${id ?? "rechnung"}-ansicht.pdf`;
}

function failureText(error: unknown): string {
  return error instanceof Error && error.message !== "" ? error.message : EXPORT_FAILED;
}

type PrintShell = Pick<ShellOperations, "setWorking" | "setActiveTab" | "setCompact" | "showToast">;

/**
 * Renders the document's invoice and downloads it; `working` is set from the start
 * until the download has started or the failure is shown.
 */
export async function exportViewPdf(
  document: ImportedDocument,
  shell: PrintShell,
  services: PrintServices = browserServices,
): Promise<void> {
  const { invoice } = document;
  if (invoice === undefined) return;
  shell.setWorking(true);
  try {
    const font = await fetchFontBase64(services.fetch);
    const pdf = await services.render(invoice, font);
    services.download(viewPdfName(invoice.id), pdf, PDF_MIME);
  } catch (error) {
    shell.showToast(failureText(error));
  } finally {
    shell.setWorking(false);
  }
}

/** Shows the readable invoice in full (lines, every party, notes), then the print dialog. */
export function printInvoice(shell: PrintShell, services: PrintServices = browserServices): void {
  shell.setActiveTab("overview");
  shell.setCompact(false);
  setTimeout(services.print, PRINT_DELAY_MS);
}

/** "Drucken" and "Rechnung als Ansichts-PDF", built on the shell's operations. */
export function printActions(
  shell: PrintShell,
  services: PrintServices = browserServices,
): Pick<DocumentActions, "print" | "exportViewPdf"> {
  // Renderings may overlap (the menu stays open); `working` ends with the last one.
  let renderings = 0;
  const counted: PrintShell = {
    ...shell,
    setWorking: (working) => {
      renderings += working ? 1 : -1;
      if (working ? renderings === 1 : renderings === 0) shell.setWorking(working);
    },
  };
  return {
    print: () => printInvoice(shell, services),
    exportViewPdf: (document) => void exportViewPdf(document, counted, services),
  };
}
