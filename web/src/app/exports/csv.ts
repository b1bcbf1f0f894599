import { type ImportedDocument, flattenLines, type Invoice } from "../../engine/shared";
import { attributeText } from "../display/lineTexts";

const BOM = "\uFEFF";
const SEPARATOR = ";";
const ROW_END = "\r\n";

// A spreadsheet would run such a value as a formula: leading white space (the BOM
// included) followed by =, +, - or @, or leading white space holding a TAB, CR or LF.
const FORMULA_START = /^[\s\uFEFF]*[=+\-@]/;
const LEADING_SPACE = /^[\s\uFEFF]*/;
// A plain decimal number cannot be a formula; left bare, a spreadsheet can sum it.
const DECIMAL = /^-?\d+(\.\d+)?$/;
// One spreadsheet row per record: breaks and tabs inside a value would split or shift it.
const BREAK_OR_TAB = /\r\n|[\r\n\t]/g;

function guarded(text: string): boolean {
  if (DECIMAL.test(text)) return false;
  const leading = LEADING_SPACE.exec(text)?.[0] ?? "";
  return FORMULA_START.test(text) || /[\t\r\n]/.test(leading);
}

/** One quoted CSV cell on one line; an absent value is an empty cell. */
export function csvCell(value: unknown): string {
  const raw = value === undefined || value === null ? "" : String(value);
  const text = (guarded(raw) ? `'${raw}` : raw).replace(BREAK_OR_TAB, " ");
  return `"${text.replaceAll('"', '""')}"`;
}

/** CSV text: cells separated by ";", every row ending with CR LF, BOM first by default. */
export function toCsv(rows: readonly (readonly unknown[])[], bom = true): string {
  const body = rows.map((row) => row.map(csvCell).join(SEPARATOR) + ROW_END).join("");
  return bom ? BOM + body : body;
}

const LIST_HEADER = [
  "Datei",
  "Rechnungsnummer",
  "Rechnungssteller",
  "Empfänger",
  "Datum",
  "Fällig",
  "Währung",
  "Netto",
  "Steuer",
  "Brutto",
  "Zahlbetrag",
  "Format",
  "Prüfstatus",
  "Normprüfung vollständig",
];

/** The session list: every open document in import order, whatever the list shows. */
export function invoiceListCsv(documents: readonly ImportedDocument[]): string {
  const rows = documents.map((document) => {
    const invoice = document.invoice;
    return [
      document.filename,
      invoice?.id,
      invoice?.seller.name,
      invoice?.buyer.name,
      invoice?.issueDate,
      invoice?.dueDate,
      invoice?.currency,
      invoice?.totals.net,
      invoice?.totals.tax,
      invoice?.totals.gross,
      invoice?.totals.due,
      invoice?.format,
      document.report.status,
      document.report.complete ? "ja" : "nein",
    ];
  });
  return toCsv([LIST_HEADER, ...rows]);
}

const LINES_HEADER = [
  "Position",
  "Bezeichnung",
  "Beschreibung",
  "Menge",
  "Einheit",
  "Einzelpreis",
  "Preisbasis",
  "Netto",
  "USt %",
  "Steuercode",
  "Währung",
  "Positionsart",
  "Übergeordnete Position",
  "Artikelattribute",
];

/** The lines of an invoice in depth-first pre-order, values as the model holds them. */
export function linesCsv(invoice: Invoice): string {
  const rows = flattenLines(invoice.lines).map((line) => [
    line.id,
    line.name,
    line.description,
    line.quantity,
    line.unit,
    line.price,
    line.baseQuantity,
    line.net,
    line.taxRate,
    line.taxCategory,
    invoice.currency,
    line.subtype,
    line.parentId,
    (line.attributes ?? []).map(attributeText).join("; "),
  ]);
  return toCsv([LINES_HEADER, ...rows]);
}
