import type { ImportedDocument } from "../../engine/shared";

/** The document tabs in the order the tab bar shows them. */
export const TAB_IDS = [
  "overview",
  "details",
  "lines",
  "validation",
  "xml",
  "attachments",
  "pdf",
  "compare",
] as const;
export type TabId = (typeof TAB_IDS)[number];

export const tabLabels: Readonly<Record<TabId, string>> = Object.freeze({
  overview: "Übersicht",
  details: "Rechnungsdetails",
  lines: "Positionen",
  validation: "Validierung",
  xml: "XML",
  attachments: "Anhänge",
  pdf: "Original-PDF",
  compare: "Vergleich",
});

/** The tab a document opens on when it is selected or imported. */
export function openingTab(document: ImportedDocument): TabId {
  if (document.invoice !== undefined) return "overview";
  if (document.pdf !== undefined) return "pdf";
  return "validation";
}

/** The tabs a document has, in tab bar order; none without a document. */
export function availableTabs(document: ImportedDocument | undefined): TabId[] {
  if (document === undefined) return [];
  const hasAttachments = document.attachments.length > 0;
  const hasPdf = document.pdf !== undefined;
  if (document.invoice !== undefined) {
    const tabs: TabId[] = ["overview", "details", "lines", "validation", "xml"];
    if (hasAttachments) tabs.push("attachments");
    if (hasPdf) tabs.push("pdf", "compare");
    return tabs;
  }
  const tabs: TabId[] = ["validation"];
  if (hasPdf) tabs.push("pdf");
  if (hasAttachments) tabs.push("attachments");
  return tabs;
}

/** The chosen tab while the document has it, else its first tab. */
export function effectiveTab(activeTab: TabId, available: readonly TabId[]): TabId | undefined {
  return available.includes(activeTab) ? activeTab : available[0];
}
