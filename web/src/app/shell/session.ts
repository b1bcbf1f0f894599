import type { ImportedDocument } from "../../engine/shared";

/**
 * The shown document: the one with the selected key, else the first imported one,
 * whatever the session list's search, filters and order.
 */
export function selectedDocument(
  documents: readonly ImportedDocument[],
  selectedKey: string,
): ImportedDocument | undefined {
  return documents.find((document) => document.key === selectedKey) ?? documents[0];
}

/** Closing the selected document empties the selection, so the first one is shown. */
export function selectionAfterClose(selectedKey: string, closedKey: string): string {
  return selectedKey === closedKey ? "" : selectedKey;
}

/** Sum of the original bytes of the open documents, for the session limit. */
export function sessionBytes(documents: readonly ImportedDocument[]): number {
  return documents.reduce((total, document) => total + document.original.length, 0);
}
