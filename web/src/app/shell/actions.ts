// The contract between the shell and the document actions (validation, printing, the
// view PDF) that main.tsx builds on the shell's operations.
import type { ImportedDocument, Report } from "../../engine/shared";
import type { TabId } from "./tabs";

/** What the document actions may change in the shell. */
export interface ShellOperations {
  documents: () => readonly ImportedDocument[];
  /** Replaces one document's report; a document closed meanwhile stays closed. */
  replaceReport: (key: string, report: Report) => void;
  setWorking: (working: boolean) => void;
  setActiveTab: (tab: TabId) => void;
  setCompact: (compact: boolean) => void;
  showToast: (text: string) => void;
}

/** Document actions that live in their own modules; an action not given is not offered. */
export interface DocumentActions {
  validate?: (document: ImportedDocument) => void;
  validateAll?: () => void;
  print?: () => void;
  /** Renders the document's invoice as the view PDF and downloads it. */
  exportViewPdf?: (document: ImportedDocument) => void;
}
