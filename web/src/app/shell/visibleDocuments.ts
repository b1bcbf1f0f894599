import type { ImportedDocument } from "../../engine/shared";

export type SortOrder = "import" | "date" | "supplier";

export const sortLabels: Readonly<Record<SortOrder, string>> = Object.freeze({
  import: "Importreihenfolge",
  date: "Datum absteigend",
  supplier: "Rechnungssteller A–Z",
});

/** Search, filters and order of the session list; an empty text means no restriction. */
export interface ListSettings {
  search: string;
  format: string;
  status: string;
  seller: string;
  /** YYYY-MM-DD from a date field. */
  dateFrom: string;
  dateTo: string;
  sort: SortOrder;
}

export const defaultListSettings: Readonly<ListSettings> = Object.freeze({
  search: "",
  format: "",
  status: "",
  seller: "",
  dateFrom: "",
  dateTo: "",
  sort: "import",
});

/** The five filters that "Filter zurücksetzen" empties; search and order stay. */
export function resetFilters(settings: ListSettings): ListSettings {
  return { ...settings, format: "", status: "", seller: "", dateFrom: "", dateTo: "" };
}

const lowerGerman = (text: string): string => text.toLocaleLowerCase("de-DE");

/** The stored values the search looks through, joined by single blanks. */
export function searchText(document: ImportedDocument): string {
  const { invoice } = document;
  return [
    document.filename,
    invoice?.id,
    invoice?.seller.name,
    invoice?.buyer.name,
    invoice?.issueDate,
    invoice?.totals.due,
  ]
    .map((value) => value ?? "")
    .join(" ");
}

function passes(document: ImportedDocument, settings: ListSettings, needle: string): boolean {
  const { invoice } = document;
  const issueDate = invoice?.issueDate ?? "";
  if (needle !== "" && !lowerGerman(searchText(document)).includes(needle)) return false;
  if (settings.format !== "" && invoice?.format !== settings.format) return false;
  if (settings.status !== "" && document.report.status !== settings.status) return false;
  if (settings.seller !== "" && invoice?.seller.name !== settings.seller) return false;
  if (settings.dateFrom !== "" && issueDate < settings.dateFrom) return false;
  if (settings.dateTo !== "" && (issueDate === "" || issueDate > settings.dateTo)) return false;
  return true;
}

/**
 * The session list after search, filters and sorting. The session itself keeps its
 * import order; the sort is stable, so equal keys stay in import order.
 */
export function visibleDocuments(
  documents: readonly ImportedDocument[],
  settings: ListSettings,
  collator: Intl.Collator = new Intl.Collator(),
): ImportedDocument[] {
  const needle = lowerGerman(settings.search);
  const shown = documents.filter((document) => passes(document, settings, needle));
  if (settings.sort === "date") {
    // Descending; a missing date is the empty text and so sorts last.
    const date = (document: ImportedDocument) => document.invoice?.issueDate ?? "";
    shown.sort((a, b) => collator.compare(date(b), date(a)));
  } else if (settings.sort === "supplier") {
    const seller = (document: ImportedDocument) => document.invoice?.seller.name ?? "";
    shown.sort((a, b) => collator.compare(seller(a), seller(b)));
  }
  return shown;
}

function distinct(values: readonly (string | undefined)[]): string[] {
  const seen = new Set<string>();
  for (const value of values) if (value !== undefined && value !== "") seen.add(value);
  return [...seen];
}

/** The formats of the session, in order of first appearance. */
export function formatOptions(documents: readonly ImportedDocument[]): string[] {
  return distinct(documents.map((document) => document.invoice?.format));
}

/** The non-empty seller names of the session, in order of first appearance. */
export function sellerOptions(documents: readonly ImportedDocument[]): string[] {
  return distinct(documents.map((document) => document.invoice?.seller.name));
}
