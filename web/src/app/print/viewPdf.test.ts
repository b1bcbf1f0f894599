import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { parseInvoice } from "../../engine/worker";
import { flattenLines, type Invoice, type Payment } from "../../engine/shared";
import { corpusDir, describeCorpus } from "../../engine/testing/corpus";
import { packagedFiles } from "../../../scripts/page-plugin";
import { formatCurrency } from "../display/format";
import { invoice, line, party, tax } from "../display/fixtures";
import { SCRIPT_REFUSED } from "./scriptCheck";
import { longInvoiceXml } from "./testing/long-invoice";
import { pdfPages, pdfWords, squeezed } from "./testing/pdf-text";
import {
  FOOTER_NOTE,
  buildViewPdf,
  descriptionCell,
  lineRow,
  notesRows,
  titleOf,
  totalsRows,
} from "./viewPdf";

const fontFile = packagedFiles.find((file) => file.fileName === "fonts/NotoSans-Regular.ttf")!;
const font = readFileSync(fontFile.source()).toString("base64");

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

  it("every text is set in the embedded font, head rows included", async () => {
    const pdf = await buildViewPdf(cases[2]![2], font);
    const source = new TextDecoder("latin1").decode(pdf);
    const used = new Set([...source.matchAll(/\/(F\d+) [\d.]+ Tf/g)].map((match) => match[1]));
    expect(used.size).toBe(1);
    const [name] = used;
    const object = new RegExp(`/${name} (\\d+) 0 R`).exec(source)![1];
    expect(source).toMatch(new RegExp(`\\n${object} 0 obj\\s*<<[^>]*/BaseFont /NotoSans`));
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

describe("the script check", () => {
  const arabic = "شركة التجارة";
  const hebrew = "חברת מסחר";
  const refused: [string, Partial<Invoice>][] = [
    ["an Arabic seller", { seller: party({ name: arabic }) }],
    ["a Devanagari seller", { seller: party({ name: "भारत व्यापार" }) }],
    ["a Thai seller", { seller: party({ name: "บริษัท การค้า" }) }],
    ["a Chinese seller", { seller: party({ name: "贸易有限公司" }) }],
    ["a Japanese seller", { seller: party({ name: "株式会社カタカナ" }) }],
    ["a Korean seller", { seller: party({ name: "무역 회사" }) }],
    ["a Hebrew seller", { seller: party({ name: hebrew }) }],
    ["an Armenian buyer", { buyer: party({ name: "Առևտրային ընկերություն" }) }],
    ["a Georgian line name", { lines: [line({ name: "სავაჭრო კომპანია" })] }],
    ["an Ethiopic line description", { lines: [line({ name: "A", description: "የንግድ ድርጅት" })] }],
    ["an emoji in a note", { notes: ["Danke 🙂"] }],
    ["a CJK note", { notes: ["备注"] }],
  ];

  it.each(refused)("refuses %s with the message and renders nothing", async (_, values) => {
    await expect(buildViewPdf(invoice({ id: "R-1", ...values }), font)).rejects.toThrow(
      new Error(SCRIPT_REFUSED),
    );
  });

  const accepted: [string, Partial<Invoice>][] = [
    ["the script only in a street", { seller: party({ name: "Handel GmbH", street: arabic }) }],
    [
      "the script only in a sub-line",
      { lines: [line({ name: "Paket", children: [line({ name: hebrew, description: arabic })] })] },
    ],
    [
      "the script only in an attribute",
      {
        lines: [
          line({
            name: "Ware",
            attributes: [
              {
                name: "Farbe",
                code: undefined,
                value: hebrew,
                measure: undefined,
                unit: undefined,
              },
            ],
          }),
        ],
      },
    ],
    [
      "Latin, Greek and Cyrillic names with line breaks and tabs",
      {
        seller: party({ name: "Ærø Øl & Co. · Αθήνα · Москва" }),
        notes: ["Zeile 1\nZeile 2\r\nSpalte\tWert"],
      },
    ],
  ];

  it.each(accepted)("renders %s", async (_, values) => {
    const pdf = await buildViewPdf(invoice({ id: "R-1", ...values }), font);
    expect(new TextDecoder().decode(pdf.subarray(0, 5))).toBe("%PDF-");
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
