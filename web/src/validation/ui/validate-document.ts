import { gradeReport, type ImportedDocument, type Report } from "../../engine/shared";
import { callValidateInvoice } from "./call";
import { runValidationWorker } from "./run-worker";

/** What the validation road changes in the viewer shell. */
export interface ValidationShell {
  documents: () => readonly ImportedDocument[];
  /** A document closed meanwhile stays closed. */
  replaceReport: (key: string, report: Report) => void;
  setWorking: (working: boolean) => void;
  setActiveTab: (tab: "validation") => void;
  showToast: (text: string) => void;
}

/** The two halves of the road; tests give stand-ins. */
export interface ValidationRoad {
  callValidateInvoice: typeof callValidateInvoice;
  runValidationWorker: typeof runValidationWorker;
}

const browserRoad: ValidationRoad = { callValidateInvoice, runValidationWorker };

const DONE = "Normprüfung abgeschlossen. Ergebnis im Tab Validierung.";
const NOT_COMPLETED = "Prüfung konnte nicht abgeschlossen werden.";
const UNAVAILABLE = "Normprüfung nicht verfügbar.";

/** The host's text, an error's message, or the general text for anything else. */
function failureText(failure: unknown): string {
  if (typeof failure === "string" && failure !== "") return failure;
  if (failure instanceof Error && failure.message !== "") return failure.message;
  return UNAVAILABLE;
}

/**
 * The norm validation of one document, from the host's run to the replaced report.
 * Never fails: every failure ends in a fresh local report and a toast with the reason.
 */
export async function validateDocument(
  document: ImportedDocument,
  shell: ValidationShell,
  road: ValidationRoad = browserRoad,
): Promise<void> {
  const { invoice } = document;
  if (invoice === undefined) return;
  const isPdf = document.pdf !== undefined;
  shell.setWorking(true);
  try {
    const result = await road.callValidateInvoice(invoice.xml, invoice.format, document.pdf);
    const report = await road.runValidationWorker(invoice, isPdf, result);
    shell.replaceReport(document.key, report);
    shell.showToast(DONE);
    shell.setActiveTab("validation");
  } catch (failure) {
    let report: Report;
    try {
      report = await road.runValidationWorker(invoice, isPdf);
    } catch {
      report = gradeReport([], undefined, NOT_COMPLETED);
    }
    shell.replaceReport(document.key, report);
    shell.showToast(failureText(failure));
  } finally {
    shell.setWorking(false);
  }
}

/** Validates every document that has an invoice, as the list stood at the call, one by one. */
export async function validateAllDocuments(
  shell: ValidationShell,
  road: ValidationRoad = browserRoad,
): Promise<void> {
  const documents = shell.documents().filter((document) => document.invoice !== undefined);
  for (const document of documents) await validateDocument(document, shell, road);
}

/** The document actions of the norm validation, for the viewer's toolbar and report tab. */
export function validationActions(shell: ValidationShell, road: ValidationRoad = browserRoad) {
  return {
    validate: (document: ImportedDocument) => void validateDocument(document, shell, road),
    validateAll: () => void validateAllDocuments(shell, road),
  };
}
