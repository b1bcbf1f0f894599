import Decimal from "decimal.js";
import { describe, expect, it } from "vitest";
import { importedDocument, invoice, line, party, report } from "../display/fixtures";
import { csvCell, invoiceListCsv, linesCsv, toCsv } from "./csv";

describe("csvCell", () => {
  it.each([
    ["plain", '"plain"'],
    ["-5.00", '"-5.00"'],
    ["-8.79", '"-8.79"'],
    ["0", '"0"'],
    ["1234.5", '"1234.5"'],
    ["-5.", `"'-5."`],
    ["-.5", `"'-.5"`],
    ["-1e5", `"'-1e5"`],
    ["+5", `"'+5"`],
    [" -5", `"' -5"`],
    ["-5 ", `"'-5 "`],
    ["-٣", `"'-٣"`],
    ["=SUMME(A1)", `"'=SUMME(A1)"`],
    ["+49 30 1234", `"'+49 30 1234"`],
    ["@user", `"'@user"`],
    ["  =1+1", `"'  =1+1"`],
    ["\uFEFF=1", `"'\uFEFF=1"`],
    ["\uFEFF -2", `"'\uFEFF -2"`],
    ["\tText", `"' Text"`],
    ["\r\nText", `"' Text"`],
    [" \n x", `"'   x"`],
    ["\t", `"' "`],
    ["\t-5", `"' -5"`],
    ["a=b", '"a=b"'],
    ["Kunde - Nord", '"Kunde - Nord"'],
    ["Zeile\nzwei", '"Zeile zwei"'],
    ["a\r\nb\tc", '"a b c"'],
    ["a\r\rb\t\tc", '"a  b  c"'],
    ["  eingerückt", '"  eingerückt"'],
    ['Sagte "ja"', '"Sagte ""ja"""'],
    ['-"x"', `"'-""x"""`],
    ["", '""'],
    [undefined, '""'],
  ])("%j becomes %j", (value, cell) => {
    expect(csvCell(value)).toBe(cell);
  });
});

describe("toCsv", () => {
  it("starts with a BOM, separates by ; and ends every row with CR LF", () => {
    expect(
      toCsv([
        ["a", "b"],
        ["c", undefined],
      ]),
    ).toBe('\uFEFF"a";"b"\r\n"c";""\r\n');
    expect(toCsv([["a"]], false)).toBe('"a"\r\n');
  });
});

describe("invoiceListCsv", () => {
  it("writes every document in import order; a failed import fills three cells", () => {
    const documents = [
      importedDocument({
        filename: "b.xml",
        invoice: invoice({
          id: "R1",
          seller: party({ name: "Lieferant" }),
          buyer: party({ name: "Kunde" }),
          issueDate: "2024-01-15",
          dueDate: "2024-02-15",
          format: "XRechnung",
          totals: {
            lines: undefined,
            allowances: undefined,
            charges: undefined,
            net: "100.00",
            tax: "19.00",
            gross: "119.00",
            prepaid: undefined,
            rounding: undefined,
            due: "-119.00",
          },
        }),
        report: report({ status: "passed", complete: true }),
      }),
      importedDocument({
        filename: "a.pdf",
        error: "Die Datei ist leer.",
        report: report({ status: "failed" }),
      }),
    ];
    expect(invoiceListCsv(documents).split("\r\n")).toEqual([
      '\uFEFF"Datei";"Rechnungsnummer";"Rechnungssteller";"Empfänger";"Datum";"Fällig";"Währung";"Netto";"Steuer";"Brutto";"Zahlbetrag";"Format";"Prüfstatus";"Normprüfung vollständig"',
      `"b.xml";"R1";"Lieferant";"Kunde";"2024-01-15";"2024-02-15";"EUR";"100.00";"19.00";"119.00";"-119.00";"XRechnung";"passed";"ja"`,
      '"a.pdf";"";"";"";"";"";"";"";"";"";"";"";"failed";"nein"',
      "",
    ]);
  });
});

describe("linesCsv", () => {
  it("writes parents followed directly by their children, at any depth", () => {
    const inv = invoice({
      currency: "USD",
      lines: [
        line({
          id: "1",
          name: "Gruppe",
          subtype: "GROUP",
          children: [
            line({ id: "1.1", children: [line({ id: "1.1.1", parentId: "1.1" })] }),
            line({ id: "1.2" }),
          ],
        }),
        line({
          id: "2",
          name: "Stoff",
          description: "Baumwolle",
          quantity: "1.5",
          unit: "MTR",
          price: "10",
          baseQuantity: "1",
          net: "15",
          taxRate: "19",
          taxCategory: "S",
          attributes: [
            { name: "Farbe", code: "C", value: "rot", measure: undefined, unit: undefined },
            { name: undefined, code: "W", value: undefined, measure: "140", unit: "CMT" },
            { name: undefined, code: undefined, value: undefined, measure: "2", unit: undefined },
          ],
        }),
      ],
    });
    const rows = linesCsv(inv).split("\r\n");
    expect(rows[0]).toBe(
      '\uFEFF"Position";"Bezeichnung";"Beschreibung";"Menge";"Einheit";"Einzelpreis";"Preisbasis";"Netto";"USt %";"Steuercode";"Währung";"Positionsart";"Übergeordnete Position";"Artikelattribute"',
    );
    expect(rows.slice(1, 5).map((row) => row.split(";")[0])).toEqual([
      '"1"',
      '"1.1"',
      '"1.1.1"',
      '"1.2"',
    ]);
    expect(rows[1]).toBe('"1";"Gruppe";"";"";"";"";"";"";"";"";"USD";"GROUP";"";""');
    expect(rows[3]).toBe('"1.1.1";"";"";"";"";"";"";"";"";"";"USD";"";"1.1";""');
    expect(rows[5]).toBe(
      '"2";"Stoff";"Baumwolle";"1.5";"MTR";"10";"1";"15";"19";"S";"USD";"";"";"Farbe: rot; W: 140 CMT; : 2"',
    );
    expect(rows[6]).toBe("");
    expect(rows).toHaveLength(7);
  });
});

/** The cells of a CSV text as a spreadsheet reads them: ";" apart, quotes doubled. */
function parseCsv(text: string): string[][] {
  expect(text.startsWith("\uFEFF")).toBe(true);
  const rows: string[][] = [];
  let row: string[] = [];
  let at = 1;
  while (at < text.length) {
    expect(text[at], `quote at ${at}`).toBe('"');
    let cell = "";
    for (at++; ; at++) {
      if (text[at] === '"' && text[at + 1] === '"') {
        cell += '"';
        at++;
      } else if (text[at] === '"') break;
      else cell += text[at];
    }
    row.push(cell);
    at++;
    if (text[at] === ";") at++;
    else {
      expect(text.slice(at, at + 2)).toBe("\r\n");
      rows.push(row);
      row = [];
      at += 2;
    }
  }
  return rows;
}

describe("CSV as a spreadsheet reads it", () => {
  const creditNote = invoice({
    id: "GS-7",
    typeCode: "381",
    seller: party({ name: "Lieferant\nZweigstelle\tNord" }),
    buyer: party({ name: "Kunde GmbH\r\nAbteilung Einkauf" }),
    lines: [
      line({ id: "1", name: "Rückgabe", net: "-8.79", price: "8.79", quantity: "-1" }),
      line({ id: "2", name: "Gutschrift Fracht", net: "-12.50", price: "12.5", quantity: "-1" }),
      line({ id: "3", name: '=HYPERLINK("http://x")', net: "-0.01", price: "0.01" }),
    ],
    totals: {
      lines: "-21.30",
      allowances: undefined,
      charges: undefined,
      net: "-21.30",
      tax: "-4.05",
      gross: "-25.35",
      prepaid: undefined,
      rounding: undefined,
      due: "-25.35",
    },
  });

  it("a credit note's negative line amounts are numbers that sum to its total", () => {
    const [header, ...rows] = parseCsv(linesCsv(creditNote));
    const net = header!.indexOf("Netto");
    const quantity = header!.indexOf("Menge");
    const cells = rows.map((row) => row[net]!);
    expect(cells).toEqual(["-8.79", "-12.50", "-0.01"]);
    expect(cells.every((cell) => Number.isFinite(Number(cell)))).toBe(true);
    expect(cells.reduce((sum, cell) => sum.plus(cell), new Decimal(0)).toFixed(2)).toBe("-21.30");
    expect(rows.map((row) => row[quantity])).toEqual(["-1", "-1", ""]);
  });

  it("a formula-like name is still guarded", () => {
    const rows = parseCsv(linesCsv(creditNote));
    expect(rows[3]![1]).toBe('\'=HYPERLINK("http://x")');
  });

  it("the session list: totals bare, names with line breaks on one line", () => {
    const text = invoiceListCsv([importedDocument({ filename: "gs.xml", invoice: creditNote })]);
    expect(text.split("\r\n")).toHaveLength(3);
    expect(text.replace(/\r\n/g, "")).not.toMatch(/[\r\n\t]/);
    const [header, row] = parseCsv(text);
    const column = (name: string) => row![header!.indexOf(name)];
    expect(column("Rechnungssteller")).toBe("Lieferant Zweigstelle Nord");
    expect(column("Empfänger")).toBe("Kunde GmbH Abteilung Einkauf");
    expect(["Netto", "Steuer", "Brutto", "Zahlbetrag"].map(column)).toEqual([
      "-21.30",
      "-4.05",
      "-25.35",
      "-25.35",
    ]);
  });
});
