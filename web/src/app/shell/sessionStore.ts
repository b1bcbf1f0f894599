import type { ImportedDocument, Report } from "../../engine/shared";

/**
 * The open documents in import order. Every change is made to the latest list at once,
 * so an import, a validation and the user's closing never undo one another.
 */
export interface SessionStore {
  documents: () => readonly ImportedDocument[];
  append: (document: ImportedDocument) => void;
  close: (key: string) => void;
  closeAll: () => void;
  /** A document closed meanwhile stays closed. */
  replaceReport: (key: string, report: Report) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createSessionStore(): SessionStore {
  let documents: readonly ImportedDocument[] = [];
  const listeners = new Set<() => void>();
  const change = (next: readonly ImportedDocument[]) => {
    documents = next;
    for (const listener of listeners) listener();
  };
  return {
    documents: () => documents,
    append: (document) => change([...documents, document]),
    close: (key) => change(documents.filter((document) => document.key !== key)),
    closeAll: () => change([]),
    replaceReport: (key, report) => {
      if (!documents.some((document) => document.key === key)) return;
      change(
        documents.map((document) => (document.key === key ? { ...document, report } : document)),
      );
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
