import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { parseInvoice } from "../../engine/worker";
import { flattenLines, type Invoice, type Payment } from "../../engine/shared";
import { corpusDir, describeCorpus } from "../../engine/testing/corpus";
import { packagedFiles } from "../../../scripts/page-plugin";
import { formatCurrency } from "../display/format";
import { invoice, line, party, tax } from "../display/fixtures";
import { SCRIPT_REFUSED, refusedField } from "./textCheck";
import { SYMBOL_FONTS } from "./fontFile";
import { longInvoiceXml } from "./testing/long-invoice";
import { pdfPages, pdfSource, pdfWords, squeezed } from "./testing/pdf-text";
import {
  FOOTER_NOTE,
  buildViewPdf,
  descriptionCell,
  lineRow,
  notesRows,
  posColumn,
  titleOf,
  wrapId,
  totalsRows,
} from "./viewPdf";

const fontFile = packagedFiles.find((file) => file.fileName === "fonts/NotoSans-Regular.ttf")!;
const font = readFileSync(fontFile.source()).toString("base64");
const packaged = (url: string) =>
  readFileSync(packagedFiles.find((file) => `./${file.fileName}` === url)!.source()).toString(
    "base64",
  );
const symbols = () => Promise.resolve(SYMBOL_FONTS.map((symbol) => packaged(symbol.url)));

const payment = (values: Partial<Payment>): Payment => ({
  code: undefined,
  reference: undefined,
  iban: undefined,
  bic: undefined,
  holder: undefined,
  mandate: undefined,
  ...values,
});

const read = (path: string) => parseInvoice(new Uint8Array(readFileSync(join(corpusDir, path))));

/** Finds each text after the previous one; fails naming the first one missing. */
function expectInOrder(text: string, parts: readonly string[]): void {
  const haystack = squeezed(text);
  let from = 0;
  for (const part of parts) {
    const at = haystack.indexOf(squeezed(part), from);
    expect(at, `"${part}" after position ${from}`).toBeGreaterThanOrEqual(0);
    from = at + squeezed(part).length;
  }
}

/** The texts the rendering must carry, in drawing order. */
function expectedTexts(invoice: Invoice): string[] {
  const { title, number } = titleOf(invoice);
  return [
    title,
    number,
    invoice.seller.name!,
    invoice.buyer.name!,
    ...flattenLines(invoice.lines).flatMap((entry) => [
      entry.name ?? "",
      formatCurrency(entry.net, invoice.currency),
    ]),
    ...totalsRows(invoice).flat(),
  ];
}

describeCorpus("the view PDF of real invoices", () => {
  const cases: [string, string, Invoice][] = [
    [
      "a UBL credit note",
      "GUTSCHRIFT",
      read("en16931/ubl-testfiles/BIS_Billing_30-Kreditering_med_kreditnota.xml"),
    ],
    [
      "a CII invoice with allowances and charges",
      "RECHNUNG",
      read("zugferd-corpus/XML-Rechnung/CII/EN16931_Rabatte.cii.xml"),
    ],
    [
      "a UBL invoice with sub-lines",
      "RECHNUNG",
      read("xrechnung-testsuite/business-cases/extension/04.01a-INVOICE_ubl.xml"),
    ],
  ];

  it.each(cases)("%s: title, number, parties, every line and the totals", async (_, title, inv) => {
    const pdf = await buildViewPdf(inv, font);
    const pages = pdfPages(pdf);
    expect(pages[0]!.split("\n")[0]).toBe(title);
    expectInOrder(pages.join("\n"), expectedTexts(inv));
    expect(pages.at(-1)).toContain(`Ravelin · Seite ${pages.length} / ${pages.length}`);
  });

  it("the allowances and charges appear in the totals", async () => {
    const inv = cases[1]![2];
    expect([inv.totals.allowances, inv.totals.charges]).toEqual(["14.73", "5.80"]);
    const text = pdfPages(await buildViewPdf(inv, font)).join("\n");
    // pdftotext gives the no-break space before the sign as a blank.
    expect(text).toContain("Nachlässe 14,73 €");
    expect(text).toContain("Zuschläge 5,80 €");
  });

  it("every text is set in the embedded font, head rows included; every stream is deflated", async () => {
    const pdf = await buildViewPdf(cases[2]![2], font, symbols);
    const { source, streams, deflated } = pdfSource(pdf);
    expect(streams).toBeGreaterThan(3);
    expect(deflated).toBe(streams);
    const used = new Set([...source.matchAll(/\/(F\d+) [\d.]+ Tf/g)].map((match) => match[1]));
    expect(used.size).toBe(1);
    const [name] = used;
    const object = new RegExp(`/${name} (\\d+) 0 R`).exec(source)![1];
    expect(source).toMatch(new RegExp(`\\n${object} 0 obj\\s*<<[^>]*/BaseFont /NotoSans`));
    // Only the font the texts need is embedded, cut down to the characters drawn.
    expect(source.match(/\/FontFile2/g)).toHaveLength(1);
    const program = Number(/\/Length1 (\d+)/.exec(source)?.[1]);
    expect(program).toBeLessThan(Buffer.from(font, "base64").length / 20);
  });
});

describeCorpus("a 1,000-line invoice", () => {
  let inv: Invoice;
  let pdf: Uint8Array;
  let pages: string[];
  beforeAll(async () => {
    inv = parseInvoice(new TextEncoder().encode(longInvoiceXml(1000)));
    pdf = await buildViewPdf(inv, font);
    pages = pdfPages(pdf);
  }, 60000);

  it("carries every line in order and the totals", () => {
    expect(flattenLines(inv.lines)).toHaveLength(1000);
    expectInOrder(pages.join("\n"), expectedTexts(inv));
  });

  it("repeats the lines header and numbers each page with the final count", () => {
    expect(pages.length).toBeGreaterThan(20);
    const totalsPage = pages.findIndex((page) => page.includes("Positionssumme"));
    pages.forEach((page, index) => {
      expect(page).toContain(FOOTER_NOTE);
      expect(page).toContain(`Ravelin · Seite ${index + 1} / ${pages.length}`);
      if (index < totalsPage) {
        expect(page).toContain("Pos. Bezeichnung Menge Einzelpreis USt Netto");
      }
    });
  });

  it("keeps 22 mm above the page's bottom edge free for the footer", () => {
    const words = pdfWords(pdf);
    const footer = new Set([...FOOTER_NOTE.split(" "), "Ravelin", "·", "Seite", "/"]);
    const body = words.filter(
      (word) => !(word.bottom > 280 && (footer.has(word.text) || /^\d+$/.test(word.text))),
    );
    expect(Math.max(...body.map((word) => word.bottom))).toBeLessThanOrEqual(297 - 22);
    const footers = words.filter((word) => word.text === "Seite");
    expect(footers).toHaveLength(pages.length);
    // The page line's baseline at 289 mm; its bottom edge is the descent below it.
    for (const word of footers)
      expect(word.bottom - 289).toSatisfy((d: number) => d > 0 && d < 1.5);
  });
});

const hebrew = "חברת מסחר";
const arabic = "شركة التجارة";

/** Where each text the rendering draws comes from: the field's name and an invoice with the text there. */
const FIELDS: [string, (text: string) => Partial<Invoice>][] = [
  ["Rechnungsnummer", (text) => ({ id: text })],
  ...(["Verkäufers", "Käufers"] as const).flatMap(
    (whose): [string, (text: string) => Partial<Invoice>][] => {
      const key = whose === "Verkäufers" ? "seller" : "buyer";
      return [
        [`Name des ${whose}`, (text) => ({ [key]: party({ name: text }) })],
        [`Straße des ${whose}`, (text) => ({ [key]: party({ name: "A", street: text }) })],
        [`Zweite Adresszeile des ${whose}`, (text) => ({ [key]: party({ street2: text }) })],
        [
          `Postleitzahl des ${whose}`,
          (text) => ({ [key]: party({ postcode: text, city: "Ort" }) }),
        ],
        [`Ort des ${whose}`, (text) => ({ [key]: party({ postcode: "12345", city: text }) })],
        [`Land des ${whose}`, (text) => ({ [key]: party({ country: text }) })],
      ];
    },
  ),
  ["Rechnungsdatum", (text) => ({ issueDate: text })],
  ["Fälligkeitsdatum", (text) => ({ dueDate: text })],
  ["Bestellnummer", (text) => ({ orderReference: text })],
  ["Kundenreferenz / Leitweg-ID", (text) => ({ buyerReference: text })],
  ["Positionsnummer der 1. Position", (text) => ({ lines: [line({ id: text })] })],
  ["Bezeichnung der 1. Position", (text) => ({ lines: [line({ name: text })] })],
  ["Positionsart der 1. Position", (text) => ({ lines: [line({ subtype: text })] })],
  ["Übergeordnete Position der 1. Position", (text) => ({ lines: [line({ parentId: text })] })],
  ["Beschreibung der 1. Position", (text) => ({ lines: [line({ description: text })] })],
  [
    "Artikelattribut der 1. Position",
    (text) => ({
      lines: [
        line({
          attributes: [
            { name: "Farbe", code: undefined, value: text, measure: undefined, unit: undefined },
          ],
        }),
      ],
    }),
  ],
  ["Menge der 1. Position", (text) => ({ lines: [line({ quantity: text })] })],
  ["Einheit der 1. Position", (text) => ({ lines: [line({ quantity: "1", unit: text })] })],
  ["Einzelpreis der 1. Position", (text) => ({ lines: [line({ price: text })] })],
  ["Preisbasis der 1. Position", (text) => ({ lines: [line({ price: "1", baseQuantity: text })] })],
  ["Steuersatz der 1. Position", (text) => ({ lines: [line({ taxRate: text })] })],
  ["Nettobetrag der 1. Position", (text) => ({ lines: [line({ net: text })] })],
  [
    "Bezeichnung der 2. Position",
    (text) => ({ lines: [line({ name: "Paket", children: [line({ name: text })] })] }),
  ],
  ["Währung", (text) => ({ currency: text, totals: { ...invoice().totals, due: "1" } })],
  [
    "Steuersatz und Steuerkategorie der Steueraufschlüsselung",
    (text) => ({ taxes: [tax({ rate: "19", category: text, amount: "1" })] }),
  ],
  ["Betrag „Brutto“", (text) => ({ totals: { ...invoice().totals, gross: text } })],
  ["Kontoinhaber", (text) => ({ payments: [payment({ holder: text })] })],
  ["IBAN", (text) => ({ payments: [payment({ iban: text })] })],
  ["BIC", (text) => ({ payments: [payment({ bic: text })] })],
  ["Verwendungszweck", (text) => ({ payments: [payment({ reference: text })] })],
  ["Zahlungsbedingungen", (text) => ({ terms: [text] })],
  ["Bemerkung zur Rechnung", (text) => ({ notes: [text] })],
  ["Befreiungsgrund der Steueraufschlüsselung", (text) => ({ taxes: [tax({ exemption: text })] })],
];

const textOfPdf = async (values: Partial<Invoice>) =>
  pdfPages(await buildViewPdf(invoice(values), font, symbols)).join("\n");

describe("every field the view PDF draws", () => {
  it.each(FIELDS)(
    "%s: a script no font has refuses the PDF naming the field",
    async (field, at) => {
      for (const text of [`Nr ${hebrew}`, arabic, "Danke 🙂"]) {
        await expect(buildViewPdf(invoice(at(text)), font, symbols)).rejects.toThrow(
          new Error(refusedField(field)),
        );
      }
    },
  );

  it.each(FIELDS)("%s: symbols from the symbol fonts are drawn", async (_, at) => {
    const text = "A≥1≤2≠3−4→5✓";
    expect(squeezed(await textOfPdf(at(text)))).toContain(text);
  });

  it.each(FIELDS)("%s: a decomposed umlaut is drawn composed", async (_, at) => {
    const text = "Mu\u0308ller";
    expect(await textOfPdf(at(text))).toContain("Müller");
  });
});

describe("the script check", () => {
  const refused: [string, Partial<Invoice>, string][] = [
    ["an Arabic seller", { seller: party({ name: arabic }) }, "Name des Verkäufers"],
    ["a Devanagari seller", { seller: party({ name: "भारत व्यापार" }) }, "Name des Verkäufers"],
    ["a Thai seller", { seller: party({ name: "บริษัท การค้า" }) }, "Name des Verkäufers"],
    ["a Chinese seller", { seller: party({ name: "贸易有限公司" }) }, "Name des Verkäufers"],
    ["a Japanese seller", { seller: party({ name: "株式会社カタカナ" }) }, "Name des Verkäufers"],
    ["a Korean seller", { seller: party({ name: "무역 회사" }) }, "Name des Verkäufers"],
    ["an Armenian buyer", { buyer: party({ name: "Առևտրային ընկերություն" }) }, "Name des Käufers"],
    [
      "a Georgian line name",
      { lines: [line({ name: "სავაჭრო კომპანია" })] },
      "Bezeichnung der 1. Position",
    ],
    [
      "an Ethiopic line description",
      { lines: [line({ name: "A", description: "የንግድ ድርጅት" })] },
      "Beschreibung der 1. Position",
    ],
    ["a CJK note", { notes: ["备注"] }, "Bemerkung zur Rechnung"],
    ["an emoji as invoice number", { id: "Smile 😀" }, "Rechnungsnummer"],
    [
      "the first of two fields in drawing order",
      { notes: [hebrew], seller: party({ street: arabic }) },
      "Straße des Verkäufers",
    ],
  ];

  it.each(refused)("refuses %s with the message naming the field", async (_, values, field) => {
    await expect(buildViewPdf(invoice({ id: "R-1", ...values }), font, symbols)).rejects.toThrow(
      new Error(`${SCRIPT_REFUSED} Betroffenes Feld: ${field}.`),
    );
  });

  it("refuses a symbol when no symbol font is at hand, and fetches none for plain texts", async () => {
    await expect(buildViewPdf(invoice({ notes: ["≥ 5"] }), font)).rejects.toThrow(
      new Error(refusedField("Bemerkung zur Rechnung")),
    );
    let asked = 0;
    const counting = () => {
      asked++;
      return symbols();
    };
    await buildViewPdf(invoice({ notes: ["Zahlbar ≥ 5 Tage"] }), font, counting);
    expect(asked).toBe(1);
    const { source } = pdfSource(await buildViewPdf(invoice({ notes: ["Danke"] }), font, counting));
    expect(asked).toBe(1);
    expect(source.match(/\/FontFile2/g)).toHaveLength(1);
  });

  it("draws a symbol right-aligned where the amount stands", async () => {
    const pdf = await buildViewPdf(
      invoice({ lines: [line({ name: "Ware", net: "10" })], currency: "EUR" }),
      font,
      symbols,
    );
    const plain = pdfWords(pdf).find((word) => word.text === "10,00")!;
    const withSymbol = pdfWords(
      await buildViewPdf(invoice({ lines: [line({ name: "Ware", net: "≥10" })] }), font, symbols),
    ).find((word) => word.text.includes("≥10"))!;
    expect(withSymbol.bottom).toBeCloseTo(plain.bottom, 0);
  });

  it.each([
    [
      "Latin, Greek and Cyrillic names with line breaks and tabs",
      {
        seller: party({ name: "Ærø Øl & Co. · Αθήνα · Москва" }),
        notes: ["Zeile 1\nZeile 2\r\nSpalte\tWert"],
      },
      ["Ærø Øl & Co. · Αθήνα · Москва", "Zeile 1", "Zeile 2", "Spalte Wert"],
    ],
    [
      "an invisible format character no font has, left out; a zero-width space kept",
      { notes: ["Zahl\u{E0001}bar sofort", "Zahl\u200bbar"] },
      ["Zahlbar sofort", "Zahl\u200bbar"],
    ],
    [
      "combining marks composed where the font has the letter",
      { seller: party({ name: "A\u030Angstro\u0308m" }), notes: ["Cafe\u0301"] },
      ["Ångström", "Café"],
    ],
  ])("draws %s", async (_, values, shown) => {
    const text = await textOfPdf({ id: "R-1", ...values });
    for (const part of shown) expect(text).toContain(part);
  });
});

describe("the Pos. column", () => {
  const byChars = (text: string) => text.length;

  it.each([
    ["Porto + Versand", 7, "Porto +\nVersand"],
    ["Porto + Versand", 3, "Porto\n+\nVersand"],
    ["A-2024/0815", 5, "A-\n2024/\n0815"],
    ["A-2024/0815", 7, "A-2024/\n0815"],
    ["Los 15/16", 20, "Los 15/16"],
    ["ABCDEFGHIJ", 4, "ABCDEFGHIJ"],
    ["a  b", 1, "a\nb"],
  ])("%j in %i letters breaks as %j", (id, width, wrapped) => {
    expect(wrapId(id, width, byChars)).toBe(wrapped);
  });

  it.each([
    ["short ids keep 12 mm at 9 pt", ["1", "2.1"], 12, [9, 9]],
    ["a longer piece widens the column", ["1", "Versand"], 7 * 1.5 + 6.1, [9, 9]],
    [
      "the width stops at 36 mm and only the longer id steps down",
      ["1", "X".repeat(24)],
      36,
      [9, 9 * (29.9 / 36)],
    ],
    ["never below 6 pt", ["X".repeat(80)], 36, [6]],
  ])("%s", (_, ids, width, sizes) => {
    const column = posColumn(ids, (text, points) => (text.length * 1.5 * points) / 9);
    expect(column.width).toBeCloseTo(width, 5);
    expect(column.sizes).toHaveLength(sizes.length);
    column.sizes.forEach((size, index) => expect(size).toBeCloseTo(sizes[index]!, 5));
  });

  it("a PDF keeps every id's pieces whole and the amounts in their column", async () => {
    const ids = ["Porto + Versand", "A-2024/0815-XYZ", "ARTIKELNUMMER1234567890"];
    const pdf = await buildViewPdf(
      invoice({ lines: ids.map((id) => line({ id, name: "Ware", net: "10" })) }),
      font,
    );
    const words = pdfWords(pdf).map((word) => word.text);
    for (const piece of ["Porto", "+", "Versand", "ARTIKELNUMMER1234567890"]) {
      expect(words).toContain(piece);
    }
    expect(squeezed(pdfPages(pdf).join(""))).toContain("A-2024/0815-XYZ");
    expect(words.filter((word) => word === "10,00")).toHaveLength(3);
  });
});

describe("the texts of the tables", () => {
  it.each([
    ["a UBL credit note", invoice({ syntax: "UBL CreditNote", id: "G-1" }), "GUTSCHRIFT", "G-1"],
    ["a CII invoice of type 381", invoice({ typeCode: "381", id: "G-2" }), "GUTSCHRIFT", "G-2"],
    ["an invoice without number", invoice({ typeCode: "380" }), "RECHNUNG", "Ohne Rechnungsnummer"],
  ])("%s", (_, inv, title, number) => {
    expect(titleOf(inv)).toEqual({ title, number });
  });

  it.each([
    ["base quantity 1", { price: "10", baseQuantity: "1" }, "10,00\u00a0€"],
    ["base quantity 1.0", { price: "10", baseQuantity: "1.0" }, "10,00\u00a0€ / 1.0"],
    ["base quantity 100", { price: "10", baseQuantity: "100" }, "10,00\u00a0€ / 100"],
    ["no price", { price: undefined }, "–"],
  ])("unit price with %s", (_, values, price) => {
    expect(lineRow(line(values), "EUR")[3]).toBe(price);
  });

  it.each([
    ["a rate", { taxRate: "19", taxCategory: "S" }, "19 %"],
    ["only a category", { taxRate: undefined, taxCategory: "E" }, "E"],
    ["neither", { taxRate: undefined, taxCategory: undefined }, "–"],
  ])("tax column with %s", (_, values, text) => {
    expect(lineRow(line(values), "EUR")[4]).toBe(text);
  });

  it("a line row: id, description parts, quantity with unit, net", () => {
    const row = lineRow(
      line({
        id: "2.1",
        parentId: "2",
        subtype: "DETAIL",
        name: "Schraube",
        description: "verzinkt",
        attributes: [
          { name: "Farbe", code: "C", value: "grau", measure: undefined, unit: undefined },
          { name: undefined, code: "LEN", value: undefined, measure: "12.5", unit: "MMT" },
        ],
        quantity: "3",
        unit: "H87",
        net: "1234.5",
      }),
      "EUR",
    );
    expect([row[0], row[1], row[2], row[5]]).toEqual([
      "2.1",
      "Schraube\nDetailposition (DETAIL)\nUnterposition von 2\nverzinkt\nFarbe: grau\nLEN: 12.5 MMT",
      "3 H87",
      "1.234,50\u00a0€",
    ]);
    expect(lineRow(line({ id: undefined, quantity: undefined, unit: "H87" }), "EUR")[0]).toBe("");
    expect(descriptionCell(line({ name: undefined, description: "nur Text" }))).toBe("nur Text");
  });

  it("totals: absent values leave no row; a tax without category has empty parentheses", () => {
    const rows = totalsRows(
      invoice({
        currency: "EUR",
        taxes: [
          tax({ rate: "19", category: "S", amount: "19.00" }),
          tax({ rate: "7", category: undefined, amount: "0.70" }),
          tax({ rate: undefined, category: "E", amount: "0" }),
          tax({ rate: "5", category: "S", amount: undefined }),
        ],
        totals: {
          lines: "110",
          allowances: undefined,
          charges: undefined,
          net: "110",
          tax: "19.70",
          gross: "129.70",
          prepaid: undefined,
          rounding: undefined,
          due: "129.70",
        },
      }),
    );
    expect(rows).toEqual([
      ["Positionssumme", "110,00\u00a0€"],
      ["Netto", "110,00\u00a0€"],
      ["USt 19 % (S)", "19,00\u00a0€"],
      ["USt 7 % ()", "0,70\u00a0€"],
      ["USt 0 % (E)", "0,00\u00a0€"],
      ["Umsatzsteuer gesamt", "19,70\u00a0€"],
      ["Brutto", "129,70\u00a0€"],
      ["Offener Zahlbetrag", "129,70\u00a0€"],
    ]);
  });

  it("notes: payments, terms, notes and exemption texts, empty ones left out", () => {
    expect(notesRows(invoice())).toEqual([]);
    expect(
      notesRows(
        invoice({
          payments: [
            payment({ holder: "Muster GmbH", iban: "DE02120300000000202051", reference: "R-1" }),
            payment({}),
          ],
          terms: ["Zahlbar in 30 Tagen"],
          notes: ["Danke"],
          taxes: [
            tax({ exemptions: ["Steuerfrei", "§ 4"], exemptionCodes: ["VATEX-EU-G"] }),
            tax({ exemption: "Reverse Charge", exemptionCode: "VATEX-EU-AE" }),
            tax({}),
          ],
        }),
      ),
    ).toEqual([
      "Muster GmbH · DE02120300000000202051 · R-1",
      "Zahlbar in 30 Tagen",
      "Danke",
      "Steuerfrei; § 4 VATEX-EU-G",
      "Reverse Charge VATEX-EU-AE",
    ]);
  });
});
