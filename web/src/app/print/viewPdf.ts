/**
 * The view PDF: a readable rendering of the structured invoice data, drawn with jsPDF
 * and its table plug-in in the embedded font. Both libraries are loaded on first use,
 * so they do not weigh on start-up. Every text is checked against the fonts' character
 * maps before anything is drawn: the PDF writer would silently leave out a character
 * without a glyph.
 */
import type { jsPDF } from "jspdf";
import type { CellHookData, RowInput, UserOptions } from "jspdf-autotable";
import {
  bytesToBase64,
  flattenLines,
  type Invoice,
  type Line,
  type Party,
  type Payment,
  type Tax,
} from "../../engine/shared";
import { formatCurrency, formatDate } from "../display/format";
import { isCreditNote } from "../display/InvoicePaper";
import { lineKindLabel } from "../display/labels";
import { attributeText, exemptionText } from "../display/lineTexts";
import { SYMBOL_FONTS, type SymbolFontLoader } from "./fontFile";
import { readGlyphCoverage, type GlyphCoverage } from "./glyphs";
import { loadSubsetter } from "./subsetFont";
import { FontChoice, type Drawn } from "./textCheck";

export const FONT_FILE = "NotoSans.ttf";
export const FONT_FAMILY = "NotoSans";

const MARGIN = 15;
const FOOTER_SPACE = 22;
const MISSING = "–";
export const FOOTER_NOTE = "Ansichts-PDF · ersetzt nicht die originale strukturierte E-Rechnung.";
const PAGE_LINE = "Ravelin · Seite ";
const LINES_HEAD = ["Pos.", "Bezeichnung", "Menge", "Einzelpreis", "USt", "Netto"];

/** The lines table: body text size, cell padding, and the "Pos." column's widths (mm). */
const LINE_SIZE = 9;
const LINE_PADDING = 3;
const POS_WIDTH = 12;
const POS_WIDEST = 36;
const NAME_WIDTH = 60;
const POS_SMALLEST_SIZE = 6;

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

interface FontData {
  bytes: Uint8Array;
  glyphs: GlyphCoverage;
}

const fonts = new Map<string, FontData>();

/** A font's bytes and character map are read once; the same font text finds them again. */
function fontData(fontBase64: string): FontData {
  let found = fonts.get(fontBase64);
  if (found === undefined) {
    const binary = atob(fontBase64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    found = { bytes, glyphs: readGlyphCoverage(bytes) };
    if (fonts.size >= 4) fonts.clear();
    fonts.set(fontBase64, found);
  }
  return found;
}

function present(text: string | undefined): text is string {
  return text !== undefined && text !== "";
}

/** As drawn: composed (NFC), a tab as the blank it stands for. */
function clean(text: string): string {
  return text.normalize("NFC").replace(/\t/g, " ");
}

/** A cell: its texts, each from one field, joined when drawn. */
interface Cell {
  parts: Drawn[];
  joiner: string;
}

const part = (field: string, text: string | undefined): Drawn[] =>
  present(text) ? [{ field, text: clean(text) }] : [];

const cellOf = (parts: Drawn[], joiner = "\n"): Cell => ({ parts, joiner });
const fixed = (text: string): Cell => cellOf([{ field: "", text }]);
const textOf = (cell: Cell): string =>
  cell.parts.map((p, index) => (index === 0 ? "" : (p.before ?? cell.joiner)) + p.text).join("");

const SELLER = "des Verkäufers";
const BUYER = "des Käufers";

function addressCell(party: Party, whose: string): Cell {
  const postcode = part(`Postleitzahl ${whose}`, party.postcode);
  const city = part(`Ort ${whose}`, party.city).map((d) =>
    postcode.length > 0 ? { ...d, before: " " } : d,
  );
  return cellOf([
    ...part(`Name ${whose}`, party.name),
    ...part(`Straße ${whose}`, party.street),
    ...part(`Zweite Adresszeile ${whose}`, party.street2),
    ...postcode,
    ...city,
    ...part(`Land ${whose}`, party.country),
  ]);
}

/** Which line a field belongs to: its place in the table, counted from 1. */
const ofLine = (what: string, row: number) => `${what} der ${row}. Position`;

function descriptionOf(line: Line, row: number): Cell {
  return cellOf([
    ...part(ofLine("Bezeichnung", row), line.name),
    ...part(ofLine("Positionsart", row), lineKindLabel(line)),
    ...part(
      ofLine("Übergeordnete Position", row),
      line.parentId !== undefined ? `Unterposition von ${line.parentId}` : undefined,
    ),
    ...part(ofLine("Beschreibung", row), line.description),
    ...(line.attributes ?? []).flatMap((attribute) =>
      part(ofLine("Artikelattribut", row), attributeText(attribute)),
    ),
  ]);
}

function lineCells(line: Line, row: number, currency: string | undefined): Cell[] {
  const price = part(ofLine("Einzelpreis", row), formatCurrency(line.price, currency));
  if (present(line.baseQuantity) && line.baseQuantity !== "1") {
    price.push(...part(ofLine("Preisbasis", row), `/ ${line.baseQuantity}`));
  }
  const tax = line.taxRate !== undefined ? `${line.taxRate} %` : (line.taxCategory ?? MISSING);
  return [
    cellOf(part(ofLine("Positionsnummer", row), line.id)),
    descriptionOf(line, row),
    cellOf(
      [...part(ofLine("Menge", row), line.quantity), ...part(ofLine("Einheit", row), line.unit)],
      " ",
    ),
    cellOf(price, " "),
    cellOf(part(ofLine("Steuersatz", row), tax)),
    cellOf(part(ofLine("Nettobetrag", row), formatCurrency(line.net, currency))),
  ];
}

function totalsCells(invoice: Invoice): Cell[][] {
  const { totals, currency } = invoice;
  const rows: [Cell, string | undefined][] = [
    [fixed("Positionssumme"), totals.lines],
    [fixed("Nachlässe"), totals.allowances],
    [fixed("Zuschläge"), totals.charges],
    [fixed("Netto"), totals.net],
    ...invoice.taxes.map((tax): [Cell, string | undefined] => [
      cellOf([
        {
          field: "Steuersatz und Steuerkategorie der Steueraufschlüsselung",
          text: clean(`USt ${tax.rate ?? "0"} % (${tax.category ?? ""})`),
        },
      ]),
      tax.amount,
    ]),
    [fixed("Umsatzsteuer gesamt"), totals.tax],
    [fixed("Brutto"), totals.gross],
    [fixed("Vorauszahlungen"), totals.prepaid],
    [fixed("Rundung"), totals.rounding],
    [fixed("Offener Zahlbetrag"), totals.due],
  ];
  return rows
    .filter((row): row is [Cell, string] => row[1] !== undefined)
    .map(([label, amount]) => [
      label,
      cellOf(part(`Betrag „${textOf(label)}“`, formatCurrency(amount, currency))),
    ]);
}

function paymentCell(payment: Payment): Cell {
  return cellOf(
    [
      ...part("Kontoinhaber", payment.holder),
      ...part("IBAN", payment.iban),
      ...part("BIC", payment.bic),
      ...part("Verwendungszweck", payment.reference),
    ],
    " · ",
  );
}

function exemptionCell(tax: Tax): Cell {
  return cellOf(part("Befreiungsgrund der Steueraufschlüsselung", exemptionText(tax)));
}

function notesCells(invoice: Invoice): Cell[] {
  return [
    ...invoice.payments.map(paymentCell),
    ...invoice.terms.flatMap((term) => cellOf(part("Zahlungsbedingungen", term))),
    ...invoice.notes.flatMap((note) => cellOf(part("Bemerkung zur Rechnung", note))),
    ...invoice.taxes.map(exemptionCell),
  ].filter((cell) => cell.parts.length > 0);
}

/** The heading texts: the kind of document and its number. */
export function titleOf(invoice: Invoice): { title: string; number: string } {
  return {
    title: isCreditNote(invoice) ? "GUTSCHRIFT" : "RECHNUNG",
    number: invoice.id ?? "Ohne Rechnungsnummer",
  };
}

/** Everything the rendering draws, cell by cell, before anything is drawn. */
export function viewContent(invoice: Invoice) {
  const { title, number } = titleOf(invoice);
  const lines = flattenLines(invoice.lines);
  return {
    title: fixed(title),
    number: cellOf(part("Rechnungsnummer", number)),
    // A code the currency format refuses is printed as it stands, beside each amount.
    currency: cellOf(part("Währung", invoice.currency)),
    parties: [
      [fixed("Rechnungssteller"), fixed("Rechnungsempfänger")],
      [addressCell(invoice.seller, SELLER), addressCell(invoice.buyer, BUYER)],
    ],
    dates: [
      [
        fixed("Rechnungsdatum"),
        cellOf(part("Rechnungsdatum", formatDate(invoice.issueDate))),
        fixed("Fälligkeit"),
        cellOf(part("Fälligkeitsdatum", formatDate(invoice.dueDate))),
      ],
      [
        fixed("Bestellnummer"),
        cellOf(part("Bestellnummer", invoice.orderReference ?? MISSING)),
        fixed("Kundenreferenz / Leitweg-ID"),
        cellOf(part("Kundenreferenz / Leitweg-ID", invoice.buyerReference ?? MISSING)),
      ],
    ],
    lines: lines.map((line, index) => lineCells(line, index + 1, invoice.currency)),
    totals: totalsCells(invoice),
    notes: notesCells(invoice),
  };
}

type Content = ReturnType<typeof viewContent>;

function* drawnTexts(content: Content): Iterable<Drawn> {
  const cells = [
    content.title,
    content.number,
    content.currency,
    ...content.parties.flat(),
    ...content.dates.flat(),
    ...content.lines.flat(),
    ...content.totals.flat(),
    ...content.notes,
  ];
  for (const cell of cells) yield* cell.parts;
}

export function addressBlock(party: Party): string {
  return textOf(addressCell(party, SELLER));
}

export function descriptionCell(line: Line): string {
  return textOf(descriptionOf(line, 1));
}

export function lineRow(line: Line, currency: string | undefined): string[] {
  return lineCells(line, 1, currency).map(textOf);
}

export function totalsRows(invoice: Invoice): string[][] {
  return totalsCells(invoice).map((row) => row.map(textOf));
}

export function notesRows(invoice: Invoice): string[] {
  return notesCells(invoice).map(textOf);
}

/**
 * A line id broken only after blanks, slashes and hyphens, each line at most `width`
 * wide; a piece wider than that stays whole here (the table breaks it as a last resort).
 */
export function wrapId(id: string, width: number, measure: (text: string) => number): string {
  const pieces = id.match(/[^\s/-]*(?:[/-]+\s*|\s+|$)/g)?.filter((p) => p !== "") ?? [];
  const lines: string[] = [];
  let current = "";
  for (const piece of pieces) {
    const joined = current + piece;
    if (current !== "" && measure(joined.trimEnd()) > width) {
      lines.push(current.trimEnd());
      current = piece;
    } else current = joined;
  }
  if (current.trim() !== "") lines.push(current.trimEnd());
  return lines.join("\n");
}

function widestPiece(id: string, measure: (text: string, size: number) => number): number {
  let widest = 0;
  for (const piece of id.split(/\s+|(?<=[/-])/))
    widest = Math.max(widest, measure(piece, LINE_SIZE));
  return widest;
}

/**
 * The widest piece between break chances decides the column's width, up to its bound;
 * an id whose piece is wider still is set smaller, down to 6 pt.
 */
export function posColumn(
  ids: readonly string[],
  measure: (text: string, size: number) => number,
): { width: number; sizes: number[] } {
  const pieces = ids.map((id) => widestPiece(id, measure));
  const needed = Math.max(0, ...pieces) + 2 * LINE_PADDING + 0.1;
  const width = Math.min(POS_WIDEST, Math.max(POS_WIDTH, needed));
  const room = width - 2 * LINE_PADDING - 0.1;
  const sizes = pieces.map((piece) =>
    piece <= room ? LINE_SIZE : Math.max(POS_SMALLEST_SIZE, (LINE_SIZE * room) / piece),
  );
  return { width, sizes };
}

/**
 * Renders the invoice as an A4 PDF and returns its bytes. Fails with the German
 * message shown to the user, naming the field, when a text holds a character that
 * none of the fonts can draw or a script that is not rendered. Symbol fonts are
 * loaded only when a text needs a character the main font lacks.
 */
export async function buildViewPdf(
  invoice: Invoice,
  fontBase64: string,
  symbolFonts?: SymbolFontLoader,
  { compress = true }: { compress?: boolean } = {},
): Promise<Uint8Array> {
  const [{ jsPDF, autoTable }, subset] = await Promise.all([loadPdfWriter(), loadSubsetter()]);
  const content = viewContent(invoice);
  const loaded = [fontData(fontBase64)];
  let choice = new FontChoice([loaded[0]!.glyphs]);
  if (symbolFonts !== undefined && ![...drawnTexts(content)].every((d) => choice.plain(d.text))) {
    loaded.push(...(await symbolFonts()).map(fontData));
    choice = new FontChoice(loaded.map((font) => font.glyphs));
  }
  choice.check(drawnTexts(content));

  // Each font embedded with only the characters drawn from it.
  const drawn = loaded.map(() => new Set<number>());
  const allTexts = [
    ...[...drawnTexts(content)].map((d) => d.text),
    ...LINES_HEAD,
    FOOTER_NOTE,
    `${PAGE_LINE}0123456789 /`,
  ];
  for (const text of allTexts) {
    for (const run of choice.runs(text)) {
      for (const character of run.text) drawn[run.font]!.add(character.codePointAt(0)!);
    }
  }
  const embedded = loaded.map((font, index) =>
    drawn[index]!.size === 0 ? undefined : bytesToBase64(subset(font.bytes, [...drawn[index]!])),
  );

  const doc = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4", compress });
  doc.addFileToVFS(FONT_FILE, embedded[0] ?? fontBase64);
  doc.addFont(FONT_FILE, FONT_FAMILY, "normal");
  const families: string[] = [FONT_FAMILY];
  SYMBOL_FONTS.forEach((font, index) => {
    families.push(font.family);
    const data = embedded[index + 1];
    if (data === undefined) return;
    doc.addFileToVFS(font.file, data);
    doc.addFont(font.file, font.family, "normal");
  });
  doc.setFont(FONT_FAMILY, "normal");
  const font = { font: FONT_FAMILY, fontStyle: "normal" } as const;
  const scale = doc.internal.scaleFactor;

  /** One line of text in runs of its fonts, from x (left) or ending at x (right). */
  const drawLine = (line: string, x: number, y: number, right: boolean) => {
    const size = doc.getFontSize();
    const runs = choice.runs(line).map((run) => {
      doc.setFont(families[run.font]!, "normal");
      return { ...run, width: (doc.getStringUnitWidth(run.text) * size) / scale };
    });
    let at = right ? x - runs.reduce((sum, run) => sum + run.width, 0) : x;
    for (const run of runs) {
      doc.setFont(families[run.font]!, "normal");
      doc.text(run.text, at, y);
      at += run.width;
    }
    doc.setFont(FONT_FAMILY, "normal");
  };

  // Cells holding a symbol of another font are drawn here, run by run, where the
  // plug-in would have drawn them (top-aligned, as its own text drawing does).
  const symbolLines = new WeakMap<object, string[]>();
  const willDrawCell = (data: CellHookData) => {
    const lines = data.cell.text;
    if (lines.every((line) => choice.plain(line))) return;
    symbolLines.set(data.cell, lines);
    data.cell.text = [];
  };
  const didDrawCell = (data: CellHookData) => {
    const lines = symbolLines.get(data.cell);
    if (lines === undefined) return;
    data.cell.text = lines;
    const size = doc.getFontSize() / scale;
    const position = data.cell.getTextPos();
    let y = position.y + size * (2 - 1.15);
    for (const line of lines) {
      drawLine(line, position.x, y, data.cell.styles.halign === "right");
      y += size * doc.getLineHeightFactor();
    }
  };

  const rows = (cells: Cell[][]): RowInput[] => cells.map((row) => row.map(textOf));

  /** Draws one table in the embedded font and returns where it ends. */
  const table = (options: UserOptions): number => {
    autoTable(doc, {
      ...options,
      styles: { ...font, ...options.styles },
      headStyles: { ...font, ...options.headStyles },
      willDrawCell,
      didDrawCell,
    });
    const drawn = (doc as unknown as { lastAutoTable?: { finalY?: number } }).lastAutoTable;
    return drawn?.finalY ?? Number(options.startY);
  };

  doc.setFontSize(22);
  drawLine(textOf(content.title), MARGIN, 22, false);
  doc.setFontSize(12);
  drawLine(textOf(content.number), MARGIN, 32, false);

  let y = table({
    startY: 42,
    theme: "plain",
    styles: { fontSize: 10, cellPadding: 2 },
    body: rows(content.parties),
    margin: { left: MARGIN, right: MARGIN },
  });

  y = table({
    startY: y + 10,
    theme: "plain",
    styles: { fontSize: 9 },
    body: rows(content.dates),
    margin: { left: MARGIN, right: MARGIN },
  });

  const measure = (text: string, size: number) => (doc.getStringUnitWidth(text) * size) / scale;
  const ids = content.lines.map((row) => textOf(row[0]!));
  const pos = posColumn(ids, measure);
  const idWidth = pos.width - 2 * LINE_PADDING;
  const lineRows = content.lines.map((row, index) => [
    wrapId(ids[index]!, idWidth, (text) => measure(text, pos.sizes[index]!)),
    ...row.slice(1).map(textOf),
  ]);

  y = table({
    startY: y + 8,
    theme: "striped",
    head: [LINES_HEAD],
    body: lineRows,
    showHead: "everyPage",
    didParseCell: (data) => {
      if (data.section === "body" && data.column.index === 0) {
        data.cell.styles.fontSize = pos.sizes[data.row.index]!;
      }
    },
    headStyles: { fillColor: [4, 100, 159] },
    bodyStyles: { fontSize: LINE_SIZE, cellPadding: LINE_PADDING, overflow: "linebreak" },
    columnStyles: {
      0: { cellWidth: pos.width },
      1: { cellWidth: NAME_WIDTH - (pos.width - POS_WIDTH) },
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
    body: rows(content.totals),
    margin: { left: 95, right: MARGIN, bottom: FOOTER_SPACE },
  });

  if (content.notes.length > 0) {
    table({
      startY: y + 8,
      theme: "plain",
      styles: { fontSize: 9 },
      body: content.notes.map((cell) => [textOf(cell)]),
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
    doc.text(`${PAGE_LINE}${page} / ${pages}`, MARGIN, 289);
  }
  return new Uint8Array(doc.output("arraybuffer"));
}
