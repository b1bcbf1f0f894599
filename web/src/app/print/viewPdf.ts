/**
 * The view PDF: a readable rendering of the structured invoice data, drawn with jsPDF
 * and its table plug-in in the one embedded font. Both libraries are loaded on first
 * use, so they do not weigh on start-up.
 */
import type { jsPDF } from "jspdf";
import type { RowInput, UserOptions } from "jspdf-autotable";
import { flattenLines, type Invoice, type Line, type Party } from "../../engine/shared";
import { postalLines } from "../display/AddressBlock";
import { formatCurrency, formatDate } from "../display/format";
import { isCreditNote } from "../display/InvoicePaper";
import { lineKindLabel } from "../display/labels";
import { attributeText, exemptionText } from "../display/lineTexts";
import { readGlyphCoverage, type GlyphCoverage } from "./glyphs";
import { assertRenderable } from "./scriptCheck";

export const FONT_FILE = "NotoSans.ttf";
export const FONT_FAMILY = "NotoSans";

const MARGIN = 15;
const FOOTER_SPACE = 22;
const MISSING = "–";
export const FOOTER_NOTE = "Ansichts-PDF · ersetzt nicht die originale strukturierte E-Rechnung.";

interface PdfWriter {
  jsPDF: typeof jsPDF;
  autoTable: (doc: jsPDF, options: UserOptions) => void;
}

let writer: Promise<PdfWriter> | undefined;

/** The writer and its plug-in, each its own chunk; a failed load is tried again next time. */
export function loadPdfWriter(): Promise<PdfWriter> {
  writer ??= Promise.all([import("jspdf"), import("jspdf-autotable")]).then(
    ([pdf, plugin]) => ({ jsPDF: pdf.jsPDF, autoTable: plugin.autoTable }),
    (error: unknown) => {
      writer = undefined;
      throw error;
    },
  );
  return writer;
}

let coverage: { font: string; glyphs: GlyphCoverage } | undefined;

/** The font's character map is read once; the same font text finds it again. */
function glyphsOf(fontBase64: string): GlyphCoverage {
  if (coverage?.font !== fontBase64) {
    const binary = atob(fontBase64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    coverage = { font: fontBase64, glyphs: readGlyphCoverage(bytes) };
  }
  return coverage.glyphs;
}

function present(text: string | undefined): text is string {
  return text !== undefined && text !== "";
}

/** A tab has no glyph in the font; it is drawn as the blank it stands for. */
function cell(text: string): string {
  return text.replace(/\t/g, " ");
}

export function addressBlock(party: Party): string {
  return cell([party.name, ...postalLines(party)].filter(present).join("\n"));
}

export function descriptionCell(line: Line): string {
  const parts = [
    line.name,
    lineKindLabel(line),
    line.parentId !== undefined ? `Unterposition von ${line.parentId}` : undefined,
    line.description,
    ...(line.attributes ?? []).map(attributeText),
  ];
  return cell(parts.filter(present).join("\n"));
}

export function lineRow(line: Line, currency: string | undefined): string[] {
  let price = formatCurrency(line.price, currency);
  if (present(line.baseQuantity) && line.baseQuantity !== "1") price += ` / ${line.baseQuantity}`;
  const tax = line.taxRate !== undefined ? `${line.taxRate} %` : (line.taxCategory ?? MISSING);
  return [
    cell(line.id ?? ""),
    descriptionCell(line),
    cell([line.quantity, line.unit].filter(present).join(" ")),
    price,
    cell(tax),
    formatCurrency(line.net, currency),
  ];
}

export function totalsRows(invoice: Invoice): string[][] {
  const { totals, currency } = invoice;
  const rows: [string, string | undefined][] = [
    ["Positionssumme", totals.lines],
    ["Nachlässe", totals.allowances],
    ["Zuschläge", totals.charges],
    ["Netto", totals.net],
    ...invoice.taxes.map((tax): [string, string | undefined] => [
      `USt ${tax.rate ?? "0"} % (${tax.category ?? ""})`,
      tax.amount,
    ]),
    ["Umsatzsteuer gesamt", totals.tax],
    ["Brutto", totals.gross],
    ["Vorauszahlungen", totals.prepaid],
    ["Rundung", totals.rounding],
    ["Offener Zahlbetrag", totals.due],
  ];
  return rows
    .filter((row): row is [string, string] => row[1] !== undefined)
    .map(([label, amount]) => [cell(label), formatCurrency(amount, currency)]);
}

export function notesRows(invoice: Invoice): string[] {
  const texts = [
    ...invoice.payments.map((payment) =>
      [payment.holder, payment.iban, payment.bic, payment.reference].filter(present).join(" · "),
    ),
    ...invoice.terms,
    ...invoice.notes,
    ...invoice.taxes.map(exemptionText),
  ];
  return texts.filter(present).map(cell);
}

/** The heading texts: the kind of document and its number. */
export function titleOf(invoice: Invoice): { title: string; number: string } {
  return {
    title: isCreditNote(invoice) ? "GUTSCHRIFT" : "RECHNUNG",
    number: invoice.id ?? "Ohne Rechnungsnummer",
  };
}

/**
 * Renders the invoice as an A4 PDF and returns its bytes. Fails with the German
 * message shown to the user when a checked text needs a script the font cannot draw.
 */
export async function buildViewPdf(invoice: Invoice, fontBase64: string): Promise<Uint8Array> {
  const { jsPDF, autoTable } = await loadPdfWriter();
  assertRenderable(invoice, glyphsOf(fontBase64));

  const doc = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
  doc.addFileToVFS(FONT_FILE, fontBase64);
  doc.addFont(FONT_FILE, FONT_FAMILY, "normal");
  doc.setFont(FONT_FAMILY, "normal");
  const font = { font: FONT_FAMILY, fontStyle: "normal" } as const;

  /** Draws one table in the embedded font and returns where it ends. */
  const table = (options: UserOptions): number => {
    autoTable(doc, {
      ...options,
      styles: { ...font, ...options.styles },
      headStyles: { ...font, ...options.headStyles },
    });
    const drawn = (doc as unknown as { lastAutoTable?: { finalY?: number } }).lastAutoTable;
    return drawn?.finalY ?? Number(options.startY);
  };

  const { title, number } = titleOf(invoice);
  doc.setFontSize(22);
  doc.text(title, MARGIN, 22);
  doc.setFontSize(12);
  doc.text(cell(number), MARGIN, 32);

  let y = table({
    startY: 42,
    theme: "plain",
    styles: { fontSize: 10, cellPadding: 2 },
    body: [
      ["Rechnungssteller", "Rechnungsempfänger"],
      [addressBlock(invoice.seller), addressBlock(invoice.buyer)],
    ],
    margin: { left: MARGIN, right: MARGIN },
  });

  y = table({
    startY: y + 10,
    theme: "plain",
    styles: { fontSize: 9 },
    body: [
      ["Rechnungsdatum", formatDate(invoice.issueDate), "Fälligkeit", formatDate(invoice.dueDate)],
      [
        "Bestellnummer",
        cell(invoice.orderReference ?? MISSING),
        "Kundenreferenz / Leitweg-ID",
        cell(invoice.buyerReference ?? MISSING),
      ],
    ],
    margin: { left: MARGIN, right: MARGIN },
  });

  y = table({
    startY: y + 8,
    theme: "striped",
    head: [["Pos.", "Bezeichnung", "Menge", "Einzelpreis", "USt", "Netto"]],
    body: flattenLines(invoice.lines).map((line): RowInput => lineRow(line, invoice.currency)),
    showHead: "everyPage",
    headStyles: { fillColor: [4, 100, 159] },
    bodyStyles: { fontSize: 9, cellPadding: 3, overflow: "linebreak" },
    columnStyles: {
      0: { cellWidth: 12 },
      1: { cellWidth: 60 },
      2: { cellWidth: 24 },
      3: { cellWidth: 30 },
      4: { cellWidth: 20 },
      5: { cellWidth: 34, halign: "right" },
    },
    margin: { left: MARGIN, right: MARGIN, top: MARGIN, bottom: FOOTER_SPACE },
  });

  y = table({
    startY: y + 8,
    theme: "plain",
    styles: { fontSize: 10 },
    columnStyles: { 1: { halign: "right" } },
    body: totalsRows(invoice),
    margin: { left: 95, right: MARGIN, bottom: FOOTER_SPACE },
  });

  const notes = notesRows(invoice);
  if (notes.length > 0) {
    table({
      startY: y + 8,
      theme: "plain",
      styles: { fontSize: 9 },
      body: notes.map((text) => [text]),
      margin: { left: MARGIN, right: MARGIN, bottom: FOOTER_SPACE },
    });
  }

  // Footers last: only now is the page count known.
  const pages = doc.getNumberOfPages();
  doc.setFont(FONT_FAMILY, "normal");
  doc.setFontSize(8);
  for (let page = 1; page <= pages; page++) {
    doc.setPage(page);
    doc.text(FOOTER_NOTE, MARGIN, 283);
    doc.text(`Ravelin · Seite ${page} / ${pages}`, MARGIN, 289);
  }
  return new Uint8Array(doc.output("arraybuffer"));
}
