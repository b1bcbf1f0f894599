import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { parseInvoice } from "./invoice";
import { flattenLines } from "../shared/lines";
import {
  ADJUSTMENT_KEYS,
  PAYMENT_KEYS,
  REFERENCE_KEYS,
  TOTALS_KEYS,
  UBL_INVOICE_KEYS,
  UBL_LINE_KEYS,
  UBL_PARTY_KEYS,
  UBL_TAX_KEYS,
} from "../shared/model";
import { corpusDir, describeCorpus } from "../testing/corpus";
import { namespaceTable } from "./xml-paths";

const DECLARATIONS = `xmlns:cac="${namespaceTable.cac}" xmlns:cbc="${namespaceTable.cbc}"` as const;

/** A UBL Invoice (or CreditNote) root around the given children. */
function ubl(body: string, root: "Invoice" | "CreditNote" = "Invoice"): string {
  const ns = root === "Invoice" ? namespaceTable.invoice : namespaceTable.credit;
  return `<${root} xmlns="${ns}" ${DECLARATIONS}>${body}</${root}>`;
}

const party = (name: string, extra = "") =>
  `<cac:Party><cac:PartyName><cbc:Name>${name}</cbc:Name></cac:PartyName>${extra}</cac:Party>`;

describe("UBL mapping of the header", () => {
  it("builds every key in model order, absent values included", () => {
    const invoice = parseInvoice(ubl("<cbc:ID>1</cbc:ID>"));
    expect(Object.keys(invoice)).toEqual([...UBL_INVOICE_KEYS]);
    expect(Object.keys(invoice.seller)).toEqual([...UBL_PARTY_KEYS]);
    expect(Object.values(invoice.seller).every((value) => value === undefined)).toBe(true);
    expect(Object.keys(invoice.totals)).toEqual([...TOTALS_KEYS]);
    expect(invoice.payee).toBeUndefined();
    expect(invoice.taxRepresentative).toBeUndefined();
    expect(invoice).toMatchObject({ syntax: "UBL Invoice", format: "UBL", id: "1" });
    expect(invoice.profile).toBeUndefined();
    expect("delivery" in invoice || "logisticsCharges" in invoice).toBe(false);
  });

  it("maps a document with its own prefixes exactly like the usual ones", () => {
    const usual = ubl(
      `<cbc:ID>7</cbc:ID><cac:AccountingSupplierParty>${party("S")}</cac:AccountingSupplierParty>`,
    );
    const own =
      `<i:Invoice xmlns:i="${namespaceTable.invoice}" xmlns:a="${namespaceTable.cac}" ` +
      `xmlns="${namespaceTable.cbc}"><ID>7</ID><a:AccountingSupplierParty><a:Party>` +
      `<a:PartyName><Name>S</Name></a:PartyName></a:Party></a:AccountingSupplierParty></i:Invoice>`;
    const a = parseInvoice(usual);
    const b = parseInvoice(own);
    const strip = ({ fields, xml, ...rest }: typeof a) => (void fields, void xml, rest);
    expect(strip(b)).toEqual(strip(a));
    expect(b.fields.map((field) => field.path)).toContain("/i:Invoice[1]/ID[1]");
  });

  it.each([
    ["<cbc:DueDate>2024-01-31</cbc:DueDate>", "2024-01-31"],
    [
      "<cac:PaymentMeans><cbc:PaymentDueDate> 2024-02-29 </cbc:PaymentDueDate></cac:PaymentMeans>",
      "2024-02-29",
    ],
    [
      "<cac:PaymentMeans/><cac:PaymentMeans><cbc:PaymentDueDate>2024-03-01</cbc:PaymentDueDate></cac:PaymentMeans>",
      undefined,
    ],
  ])("takes the due date from %s", (body, dueDate) => {
    expect(parseInvoice(ubl(body)).dueDate).toBe(dueDate);
  });

  const taxTotal = (currency: string, amount: string, category = "S") =>
    `<cac:TaxTotal><cbc:TaxAmount currencyID="${currency}">${amount}</cbc:TaxAmount>` +
    `<cac:TaxSubtotal><cbc:TaxAmount currencyID="${currency}">${amount}</cbc:TaxAmount>` +
    `<cac:TaxCategory><cbc:ID>${category}</cbc:ID></cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal>`;

  it("takes breakdown and tax total from the document currency, the other from the tax currency", () => {
    const invoice = parseInvoice(
      ubl(
        "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>" +
          "<cbc:TaxCurrencyCode>GBP</cbc:TaxCurrencyCode>" +
          taxTotal("GBP", "17.00", "G") +
          taxTotal("EUR", "19.00", "E") +
          "<cac:LegalMonetaryTotal><cbc:PayableAmount>119.00</cbc:PayableAmount></cac:LegalMonetaryTotal>",
      ),
    );
    expect(invoice.taxes.map((tax) => tax.category)).toEqual(["E"]);
    expect(invoice.totals.tax).toBe("19.00");
    expect(invoice.taxCurrencyAmount).toBe("17.00");
    expect(invoice.totals.due).toBe("119.00");
  });

  it.each([
    [
      "a currency that no tax total matches",
      "<cbc:DocumentCurrencyCode>USD</cbc:DocumentCurrencyCode>",
      [],
      undefined,
    ],
    ["no document currency: the first tax total", "", ["G"], "17.00"],
    [
      "a currencyID with blanks, which is not trimmed",
      "<cbc:DocumentCurrencyCode> GBP </cbc:DocumentCurrencyCode>",
      ["G"],
      "17.00",
    ],
  ])("with %s", (_case, currency, categories, tax) => {
    const invoice = parseInvoice(ubl(currency + taxTotal("GBP", "17.00", "G")));
    expect(invoice.taxes.map((entry) => entry.category)).toEqual(categories);
    expect(invoice.totals.tax).toBe(tax);
  });

  it("matches the currency attribute exactly", () => {
    const invoice = parseInvoice(
      ubl("<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>" + taxTotal(" EUR", "1.00")),
    );
    expect(invoice.taxes).toEqual([]);
    expect(invoice.totals.tax).toBeUndefined();
  });

  it("leaves the tax currency amount absent without a tax currency", () => {
    const invoice = parseInvoice(ubl(taxTotal("EUR", "1.00")));
    expect(invoice.taxCurrency).toBeUndefined();
    expect(invoice.taxCurrencyAmount).toBeUndefined();
  });

  it("reads notes and the first note of each payment terms, dropping empty ones", () => {
    const invoice = parseInvoice(
      ubl(
        "<cbc:Note>one</cbc:Note><cbc:Note>  </cbc:Note><cbc:Note/><cbc:Note>two</cbc:Note>" +
          "<cac:PaymentTerms><cbc:Note>net 30</cbc:Note><cbc:Note>ignored</cbc:Note></cac:PaymentTerms>" +
          "<cac:PaymentTerms/><cac:PaymentTerms><cbc:Note> </cbc:Note></cac:PaymentTerms>" +
          "<cac:PaymentTerms><cbc:Note>skonto</cbc:Note></cac:PaymentTerms>",
      ),
    );
    expect(invoice.notes).toEqual(["one", "two"]);
    expect(invoice.terms).toEqual(["net 30", "skonto"]);
  });

  it("reads VAT identifier and tax number from the party tax schemes", () => {
    const schemes =
      "<cac:PartyTaxScheme><cbc:CompanyID>123/456</cbc:CompanyID><cac:TaxScheme/></cac:PartyTaxScheme>" +
      "<cac:PartyTaxScheme><cbc:CompanyID>DE1</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>" +
      "<cac:PartyTaxScheme><cbc:CompanyID>DE2</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>";
    const seller = parseInvoice(
      ubl(`<cac:AccountingSupplierParty>${party("S", schemes)}</cac:AccountingSupplierParty>`),
    ).seller;
    expect(seller.vatId).toBe("DE1");
    expect(seller.taxId).toBe("123/456");
    // Without a registration name the trading name is the name.
    expect(seller.name).toBe("S");
    expect(seller.tradingName).toBe("S");
  });
});

describe("UBL lines and adjustments", () => {
  const line = (id: string, inner = "", name = "cac:InvoiceLine") =>
    `<${name}><cbc:ID>${id}</cbc:ID>${inner}</${name}>`;

  it("builds a line tree through sub-invoice lines in pre-order", () => {
    const invoice = parseInvoice(
      ubl(
        line(
          "A",
          line("A1", line("A1a", "", "cac:SubInvoiceLine"), "cac:SubInvoiceLine") +
            line("A2", "", "cac:SubInvoiceLine"),
        ) + line("B"),
      ),
    );
    expect(invoice.lines.map((entry) => entry.id)).toEqual(["A", "B"]);
    expect(flattenLines(invoice.lines).map((entry) => entry.id)).toEqual([
      "A",
      "A1",
      "A1a",
      "A2",
      "B",
    ]);
    expect(Object.keys(invoice.lines[0] ?? {})).toEqual(UBL_LINE_KEYS);
  });

  it("follows sub-lines down to the nesting limit", () => {
    const depth = 60;
    const nested =
      "<cac:InvoiceLine><cbc:ID>0</cbc:ID>" +
      Array.from({ length: depth }, (_, i) => `<cac:SubInvoiceLine><cbc:ID>${i + 1}</cbc:ID>`).join(
        "",
      ) +
      "</cac:SubInvoiceLine>".repeat(depth) +
      "</cac:InvoiceLine>";
    const flat = flattenLines(parseInvoice(ubl(nested)).lines);
    expect(flat.map((entry) => entry.id)).toEqual(
      Array.from({ length: depth + 1 }, (_, i) => `${i}`),
    );
  });

  it("reads a credit note with its own type code, lines, quantity and sub-lines", () => {
    const invoice = parseInvoice(
      ubl(
        "<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode><cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>" +
          line("I") +
          line(
            "C",
            '<cbc:InvoicedQuantity unitCode="H87">9</cbc:InvoicedQuantity>' +
              '<cbc:CreditedQuantity unitCode="C62"> 2 </cbc:CreditedQuantity>' +
              line("C1", "", "cac:SubCreditNoteLine") +
              line("X", "", "cac:SubInvoiceLine"),
            "cac:CreditNoteLine",
          ),
        "CreditNote",
      ),
    );
    expect(invoice.syntax).toBe("UBL CreditNote");
    expect(invoice.typeCode).toBe("381");
    expect(invoice.lines).toHaveLength(1);
    expect(invoice.lines[0]).toMatchObject({ id: "C", quantity: "2", unit: "C62" });
    expect(invoice.lines[0]?.children.map((entry) => entry.id)).toEqual(["C1"]);
  });

  it.each([
    ["true", true],
    [" true ", true],
    ["1", true],
    ["false", false],
    ["0", false],
    ["TRUE", false],
    ["True", false],
    ["yes", false],
    ["", false],
  ])("reads the charge indicator %j as charge %s", (indicator, charge) => {
    const invoice = parseInvoice(
      ubl(
        `<cac:AllowanceCharge><cbc:ChargeIndicator>${indicator}</cbc:ChargeIndicator></cac:AllowanceCharge>`,
      ),
    );
    expect(invoice.adjustments[0]?.charge).toBe(charge);
  });

  it("treats a missing charge indicator as an allowance", () => {
    const invoice = parseInvoice(ubl("<cac:AllowanceCharge/>"));
    expect(invoice.adjustments).toEqual([
      {
        charge: false,
        amount: undefined,
        base: undefined,
        percent: undefined,
        reason: undefined,
        taxCategory: undefined,
        taxRate: undefined,
      },
    ]);
  });

  it("reads line adjustments but not the allowance inside the price", () => {
    const invoice = parseInvoice(
      ubl(
        line(
          "1",
          "<cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator><cbc:Amount>5</cbc:Amount></cac:AllowanceCharge>" +
            "<cac:Price><cbc:PriceAmount>10</cbc:PriceAmount><cac:AllowanceCharge><cbc:Amount>1</cbc:Amount></cac:AllowanceCharge></cac:Price>",
        ),
      ),
    );
    expect(invoice.lines[0]?.adjustments.map((entry) => entry.amount)).toEqual(["5"]);
    expect(invoice.lines[0]?.price).toBe("10");
  });

  it("stores amounts trimmed and exactly as written", () => {
    const invoice = parseInvoice(
      ubl(
        "<cac:LegalMonetaryTotal><cbc:LineExtensionAmount>\n +0012.50 </cbc:LineExtensionAmount>" +
          "<cbc:PayableAmount>-.5</cbc:PayableAmount><cbc:PrepaidAmount>3.</cbc:PrepaidAmount></cac:LegalMonetaryTotal>",
      ),
    );
    expect(invoice.totals).toMatchObject({ lines: "+0012.50", due: "-.5", prepaid: "3." });
  });
});

describe("UBL failures", () => {
  const DECIMAL = "Ungültiger oder zu großer Dezimalwert in der Rechnung.";
  const BASE64 = "Ungültige Base64-Anlage.";
  const FIELDS = "XML-Datenfelder überschreiten das Ressourcenlimit.";
  const badAttachment =
    "<cac:AdditionalDocumentReference><cbc:ID>a</cbc:ID><cac:Attachment>" +
    '<cbc:EmbeddedDocumentBinaryObject mimeCode="text/plain" filename="a.txt">abc</cbc:EmbeddedDocumentBinaryObject>' +
    "</cac:Attachment></cac:AdditionalDocumentReference>";
  const manyFields = "<cbc:Note>x</cbc:Note>".repeat(50_001);

  it.each([
    [
      "a decimal comma",
      "<cac:LegalMonetaryTotal><cbc:PayableAmount>1,5</cbc:PayableAmount></cac:LegalMonetaryTotal>",
      DECIMAL,
    ],
    [
      "an exponent in a line",
      "<cac:InvoiceLine><cbc:InvoicedQuantity>1e2</cbc:InvoicedQuantity></cac:InvoiceLine>",
      DECIMAL,
    ],
    [
      "a lone point in a tax rate",
      "<cac:TaxTotal><cac:TaxSubtotal><cac:TaxCategory><cbc:Percent>.</cbc:Percent></cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal>",
      DECIMAL,
    ],
    [
      "an inner blank in an adjustment",
      "<cac:AllowanceCharge><cbc:Amount>1 0</cbc:Amount></cac:AllowanceCharge>",
      DECIMAL,
    ],
    [
      "a bad decimal before a bad attachment",
      badAttachment + "<cac:AllowanceCharge><cbc:Amount>x</cbc:Amount></cac:AllowanceCharge>",
      DECIMAL,
    ],
    ["a bad attachment before too many fields", badAttachment + manyFields, BASE64],
    ["too many fields before too many lines", "<cac:InvoiceLine/>".repeat(50_001), FIELDS],
  ])("reports %s", (_case, body, message) => {
    expect(() => parseInvoice(ubl(body))).toThrow(message);
  });

  it("accepts 10,000 flattened lines and refuses 10,001, sub-lines counted", () => {
    const lines = (n: number) => "<cac:InvoiceLine/>".repeat(n);
    expect(parseInvoice(ubl(lines(10_000))).lines).toHaveLength(10_000);
    const nested = "<cac:InvoiceLine><cac:SubInvoiceLine/></cac:InvoiceLine>";
    expect(() => parseInvoice(ubl(lines(9_999) + nested))).toThrow(
      "Rechnung enthält zu viele Positionen.",
    );
  });
});

describeCorpus("UBL corpus files field by field", () => {
  const read = (...path: string[]) => new Uint8Array(readFileSync(corpusDir + path.join("/")));
  const load = (...path: string[]) => parseInvoice(read(...path));

  it("credit note ubl-tc434-creditnote1.xml", () => {
    const invoice = load("en16931", "ubl-examples", "ubl-tc434-creditnote1.xml");
    expect(invoice).toMatchObject({
      syntax: "UBL CreditNote",
      format: "EN 16931",
      profile: "EN 16931",
      profileId: "urn:cen.eu:en16931:2017",
      version: undefined,
      processId: "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0",
      id: "018304 / 28865",
      issueDate: "2019-09-23",
      typeCode: "381",
      currency: "EUR",
      buyerReference: "018304 / 28865",
      periodStart: "2019-02-01",
      periodEnd: "2019-02-28",
    });
    expect(invoice.seller).toEqual({
      name: "My Supplier Company",
      tradingName: "My Supplier Company N.V.",
      id: undefined,
      legalId: "0000000196",
      street: "De Grote Meir 22",
      street2: undefined,
      city: "ANTWERPEN",
      postcode: "2000",
      region: undefined,
      country: "BE",
      vatId: "BE0000000196",
      taxId: undefined,
      email: "john.doole@mysuppliercompany.be",
      phone: undefined,
      contact: undefined,
      endpoint: "0000000196",
    });
    expect(invoice.buyer.name).toBe("My Customer Company");
    expect(invoice.payments).toEqual([
      {
        code: "1",
        reference: "010676609538",
        iban: "BE91000000143476",
        bic: "BPOTBEB1",
        holder: undefined,
        mandate: undefined,
      },
    ]);
    expect(invoice.taxes).toEqual([
      {
        category: "E",
        rate: "0.00",
        basis: "100.11",
        amount: "0.00",
        exemption: "Taxes are not applicable",
        exemptionCode: undefined,
      },
    ]);
    expect(Object.keys(invoice.taxes[0] ?? {})).toEqual([...UBL_TAX_KEYS]);
    expect(invoice.lines).toEqual([
      {
        id: "1",
        name: "Exonération du versement du PP",
        description: "Exonération du versement du PP",
        quantity: "1.00",
        unit: "C62",
        price: "100.11",
        baseQuantity: undefined,
        net: "100.11",
        taxRate: "0.00",
        taxCategory: "E",
        sellerId: "V55",
        buyerId: undefined,
        periodStart: undefined,
        periodEnd: undefined,
        adjustments: [],
        children: [],
      },
    ]);
    expect(invoice.totals).toEqual({
      lines: "100.11",
      allowances: undefined,
      charges: undefined,
      net: "100.11",
      tax: "0.00",
      gross: "100.11",
      prepaid: undefined,
      rounding: undefined,
      due: "100.11",
    });
    expect(invoice.references).toEqual([]);
    expect(invoice.attachments).toEqual([]);
  });

  it("sub-lines of 04.01a-INVOICE_ubl.xml in document order", () => {
    const invoice = load(
      "xrechnung-testsuite",
      "business-cases",
      "extension",
      "04.01a-INVOICE_ubl.xml",
    );
    const flat = flattenLines(invoice.lines);
    const first = invoice.lines[0];
    expect(first).toMatchObject({
      id: "1",
      name: "Sanitär und Zubehör",
      net: "818.04",
      quantity: "1",
      unit: "XPP",
    });
    expect(first?.children[0]).toMatchObject({
      id: "1 1",
      name: "Demontage Sanitär",
      net: "335.79",
    });
    expect(first?.children[0]?.children.slice(0, 3)).toMatchObject([
      {
        id: "1 1 1",
        quantity: "149",
        unit: "MTR",
        net: "193.70",
        price: "1.30",
        baseQuantity: "1",
      },
      { id: "1 1 2", quantity: "32.50", net: "48.75", price: "1.50" },
      { id: "1 1 3", quantity: "71.80", net: "93.34" },
    ]);
    // Pre-order equals the document order of the line elements.
    const text = new TextDecoder().decode(
      read("xrechnung-testsuite", "business-cases", "extension", "04.01a-INVOICE_ubl.xml"),
    );
    const documentOrder = [
      ...text.matchAll(/<cac:(?:Sub)?InvoiceLine>\s*<cbc:ID>([^<]*)<\/cbc:ID>/g),
    ].map((match) => match[1]);
    expect(flat.map((entry) => entry.id)).toEqual(documentOrder);
    expect(flat.length).toBeGreaterThan(invoice.lines.length);
  });

  it("payee, tax representative, adjustments and attachments of 01.01_comprehensive_test_ubl.xml", () => {
    const invoice = load(
      "xrechnung-testsuite",
      "technical-cases",
      "cius",
      "01.01_comprehensive_test_ubl.xml",
    );
    expect(invoice).toMatchObject({
      format: "XRechnung",
      profile: "XRechnung CIUS",
      dueDate: "2018-04-13",
      deliveryDate: "2018-04-13",
      currency: "EUR",
      taxCurrency: "GBP",
      taxCurrencyAmount: "2048.44",
      orderReference: "65002278",
      contractReference: "0000000752",
      notes: ["#AAC#Invoice Note Description", "#AAC#Invoice Note Description 2"],
      terms: [
        "Beschreibung 1: Bitte überweisen Sie bis zum 13.04.2018 auf das unten aufgeführte Konto.",
      ],
    });
    expect(invoice.seller).toMatchObject({
      name: "[Seller name]",
      tradingName: "[Seller trading name]",
      id: "987654321",
      legalId: "123456789",
      street: "[Seller address line 1]",
      street2: "[Seller address line 2]",
      region: "Bayern",
      vatId: "ATU123456789",
      taxId: "123/456/789",
      contact: "Tim Tester",
      phone: "012 3456789",
      email: "tim.tester@test.com",
      endpoint: "rechnungsausgang@test.com",
    });
    expect(invoice.payee).toEqual({
      ...Object.fromEntries(UBL_PARTY_KEYS.map((key) => [key, undefined])),
      name: "[Payee name]",
      tradingName: "[Payee name]",
      id: "74",
    });
    expect(Object.keys(invoice.payee ?? {})).toEqual([...UBL_PARTY_KEYS]);
    expect(invoice.taxRepresentative).toMatchObject({
      name: "[Seller tax representative name]",
      street: "[Seller tax representative address line 1]",
      city: "[Seller tax representative city]",
      country: "DE",
      vatId: "DE124567",
    });
    expect(invoice.payments.map((entry) => [entry.iban, entry.holder])).toEqual([
      ["DE79000000001234567890", "[Payment account name]"],
      ["DE16000000002345678901", "[Payment account name 2]"],
    ]);
    expect(Object.keys(invoice.payments[0] ?? {})).toEqual([...PAYMENT_KEYS]);
    expect(invoice.adjustments.map((entry) => [entry.charge, entry.reason])).toEqual([
      [true, "Testing"],
      [true, "Testing 2"],
      [false, "Fixed long term"],
      [false, "Fixed long term 2"],
    ]);
    expect(invoice.adjustments[0]).toEqual({
      charge: true,
      amount: "10",
      base: "100",
      percent: "10",
      reason: "Testing",
      taxCategory: "E",
      taxRate: "0",
    });
    expect(Object.keys(invoice.adjustments[0] ?? {})).toEqual([...ADJUSTMENT_KEYS]);
    expect(invoice.lines[0]?.adjustments).toHaveLength(4);
    expect(invoice.lines[0]).toMatchObject({
      price: "158.125",
      sellerId: "1034",
      buyerId: "5034",
      periodStart: "2018-04-13",
      description: "Anforderungsmanagement",
    });
    expect(invoice.taxes.map((entry) => [entry.category, entry.exemptionCode])).toEqual([
      ["S", undefined],
      ["E", "VATEX-EU-132-1A"],
    ]);
    expect(invoice.references).toEqual([
      {
        id: "01_15_Anhang_01.pdf",
        type: undefined,
        description: "Aufschlüsselung der einzelnen Leistungspositionen",
        uri: "https://xeinkauf.de/xrechnung/",
      },
      {
        id: "01_15_Anhang_02.pdf",
        type: undefined,
        description: "Aufschlüsselung der einzelnen Leistungspositionen",
        uri: "https://xeinkauf.de/xrechnung/",
      },
      { id: "OK987654321", type: "130", description: undefined, uri: undefined },
    ]);
    expect(Object.keys(invoice.references[0] ?? {})).toEqual([...REFERENCE_KEYS]);
    expect(invoice.attachments.map((entry) => [entry.name, entry.mime, entry.source])).toEqual([
      ["01_15_Anhang_01.pdf", "application/pdf", "XML"],
      ["01_15_Anhang_02.pdf", "application/pdf", "XML"],
    ]);
    const pdfStart = Array.from(invoice.attachments[0]?.bytes.slice(0, 5) ?? []);
    expect(String.fromCharCode(...pdfStart)).toBe("%PDF-");
    expect(invoice.totals).toMatchObject({
      allowances: "20",
      charges: "20",
      tax: "2048.44",
      due: "12829.69",
    });
  });

  it("blocks the EICAR attachment of eicar.ubl.xml", () => {
    const invoice = load("zugferd-corpus", "other", "eicar.ubl.xml");
    expect(invoice.attachments).toHaveLength(1);
    expect(invoice.attachments[0]).toMatchObject({
      name: "eicar.com",
      mime: "application/octet-stream",
      source: "XML",
      blocked: "Dateityp oder Dateiendung ist für den sicheren Download nicht freigegeben.",
    });
  });
});
