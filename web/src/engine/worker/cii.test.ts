import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { ciiDate, ciiParty, ciiTax } from "./cii";
import { parseInvoice } from "./invoice";
import { flattenLines, lineKind } from "../shared/lines";
import {
  CII_INVOICE_KEYS,
  CII_LINE_KEYS,
  CII_PARTY_KEYS,
  CII_TAX_KEYS,
  LOGISTICS_CHARGE_KEYS,
  PRODUCT_ATTRIBUTE_KEYS,
} from "../shared/model";
import { corpusDir, describeCorpus } from "../testing/corpus";
import { parseXmlSafely } from "./xml";
import { namespaceTable } from "./xml-paths";

const DECLARATIONS =
  `xmlns:rsm="${namespaceTable.rsm}" xmlns:ram="${namespaceTable.ram}" ` +
  `xmlns:udt="${namespaceTable.udt}"`;

interface Parts {
  context?: string;
  document?: string;
  lines?: string;
  agreement?: string;
  delivery?: string;
  settlement?: string;
}

/** A CrossIndustryInvoice with the given content in its usual places. */
function cii(parts: Parts = {}): string {
  const context =
    parts.context === undefined
      ? ""
      : `<rsm:ExchangedDocumentContext>${parts.context}</rsm:ExchangedDocumentContext>`;
  return (
    `<rsm:CrossIndustryInvoice ${DECLARATIONS}>${context}` +
    `<rsm:ExchangedDocument>${parts.document ?? ""}</rsm:ExchangedDocument>` +
    `<rsm:SupplyChainTradeTransaction>${parts.lines ?? ""}` +
    `<ram:ApplicableHeaderTradeAgreement>${parts.agreement ?? ""}</ram:ApplicableHeaderTradeAgreement>` +
    `<ram:ApplicableHeaderTradeDelivery>${parts.delivery ?? ""}</ram:ApplicableHeaderTradeDelivery>` +
    `<ram:ApplicableHeaderTradeSettlement>${parts.settlement ?? ""}</ram:ApplicableHeaderTradeSettlement>` +
    `</rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>`
  );
}

const guideline = (id: string) =>
  `<ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>${id}</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>`;

/** The root element of a snippet with the CII namespaces declared. */
function element(inner: string) {
  const root = parseXmlSafely(`<ram:X ${DECLARATIONS}>${inner}</ram:X>`).documentElement;
  if (root === null) throw new Error("no root");
  return root;
}

describe("ciiDate", () => {
  const date = (text: string, format?: string) =>
    ciiDate(
      element(
        `<ram:D><udt:DateTimeString${format === undefined ? "" : ` format="${format}"`}>${text}</udt:DateTimeString></ram:D>`,
      ),
      "ram:D",
    );

  it.each([
    ["20240131", "102", "2024-01-31"],
    [" 20240131\n", "102", "2024-01-31"],
    ["20241399", "102", "2024-13-99"],
    ["2024-01-31", "102", "2024-01-31"],
    ["2024013", "102", "2024013"],
    ["202401311", "102", "202401311"],
    ["20240131", "610", "20240131"],
    ["202401", "610", "202401"],
    ["202405", "616", "202405"],
    ["20240131", undefined, "20240131"],
    ["20240131", " 102", "20240131"],
  ])("%j with format %s gives %s", (text, format, expected) => {
    expect(date(text, format)).toBe(expected);
  });

  it("is absent without the date string or with only white space", () => {
    expect(date("   ", "102")).toBeUndefined();
    expect(ciiDate(element("<ram:D/>"), "ram:D")).toBeUndefined();
    expect(ciiDate(undefined, "ram:D")).toBeUndefined();
  });
});

describe("ciiTax", () => {
  it("builds the 10-key form with every exemption, empty ones dropped", () => {
    const tax = ciiTax(
      element(
        "<ram:CalculatedAmount>0</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode>" +
          "<ram:ExemptionReason>first</ram:ExemptionReason><ram:ExemptionReason> </ram:ExemptionReason>" +
          "<ram:ExemptionReason>second</ram:ExemptionReason><ram:BasisAmount>100.00</ram:BasisAmount>" +
          "<ram:CategoryCode>E</ram:CategoryCode><ram:ExemptionReasonCode>VATEX-EU-132</ram:ExemptionReasonCode>" +
          "<ram:DueDateTypeCode>5</ram:DueDateTypeCode><ram:RateApplicablePercent>0</ram:RateApplicablePercent>",
      ),
    );
    expect(tax).toEqual({
      type: "VAT",
      dueDateTypeCode: "5",
      category: "E",
      rate: "0",
      basis: "100.00",
      amount: "0",
      exemption: "first",
      exemptionCode: "VATEX-EU-132",
      exemptions: ["first", "second"],
      exemptionCodes: ["VATEX-EU-132"],
    });
    expect(Object.keys(tax)).toEqual([...CII_TAX_KEYS]);
  });

  it("leaves exemption and code absent when the lists are empty", () => {
    const tax = ciiTax(element("<ram:CategoryCode>S</ram:CategoryCode>"));
    expect(tax).toMatchObject({
      exemption: undefined,
      exemptionCode: undefined,
      exemptions: [],
      exemptionCodes: [],
    });
  });

  it("refuses a malformed rate", () => {
    expect(() =>
      ciiTax(element("<ram:RateApplicablePercent>19%</ram:RateApplicablePercent>")),
    ).toThrow("Ungültiger oder zu großer Dezimalwert in der Rechnung.");
  });
});

describe("ciiParty", () => {
  const registration = (scheme: string | undefined, id: string) =>
    `<ram:SpecifiedTaxRegistration><ram:ID${scheme === undefined ? "" : ` schemeID="${scheme}"`}>${id}</ram:ID></ram:SpecifiedTaxRegistration>`;

  it.each([
    [[registration("VA", "DE1"), registration("FC", "201/1")], "DE1", "201/1"],
    [
      [registration("FC", "201/1"), registration("VA", "DE1"), registration("VA", "DE2")],
      "DE1",
      "201/1",
    ],
    [
      [registration("XY", "X1"), registration(undefined, "N1"), registration("va", "v1")],
      undefined,
      undefined,
    ],
    [[registration(" VA", "DE1")], undefined, undefined],
  ])("reads registrations %# into vatId %s and taxId %s", (registrations, vatId, taxId) => {
    const party = ciiParty(element(registrations.join("")));
    expect(party.vatId).toBe(vatId);
    expect(party.taxId).toBe(taxId);
  });

  it.each([
    ["<ram:LineTwo>2</ram:LineTwo>", "2"],
    ["<ram:LineThree>3</ram:LineThree>", "3"],
    ["<ram:LineThree>3</ram:LineThree><ram:LineTwo>2</ram:LineTwo>", "2, 3"],
    ["<ram:LineTwo> </ram:LineTwo><ram:LineThree>3</ram:LineThree>", "3"],
    ["", undefined],
  ])("joins the further address lines of %s to %s", (lines, street2) => {
    const party = ciiParty(
      element(
        `<ram:PostalTradeAddress><ram:LineOne>1</ram:LineOne>${lines}</ram:PostalTradeAddress>`,
      ),
    );
    expect(party.street).toBe("1");
    expect(party.street2).toBe(street2);
  });

  it("builds the 16 keys in CII order, all absent for a missing party", () => {
    const party = ciiParty(undefined);
    expect(Object.keys(party)).toEqual([...CII_PARTY_KEYS]);
    expect(Object.values(party).every((value) => value === undefined)).toBe(true);
  });
});

const lineItem = (id: string, inner = "") =>
  `<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>${id}</ram:LineID>` +
  `</ram:AssociatedDocumentLineDocument>${inner}</ram:IncludedSupplyChainTradeLineItem>`;

describe("CII mapping", () => {
  it("builds every key in model order and gives format CII without a context", () => {
    const invoice = parseInvoice(cii());
    expect(Object.keys(invoice)).toEqual([...CII_INVOICE_KEYS]);
    expect(Object.keys(invoice.seller)).toEqual([...CII_PARTY_KEYS]);
    expect(invoice).toMatchObject({
      syntax: "CII",
      format: "CII",
      profile: undefined,
      profileId: undefined,
    });
    expect(invoice).toMatchObject({
      payee: undefined,
      taxRepresentative: undefined,
      delivery: undefined,
    });
    expect("version" in invoice).toBe(false);
  });

  it("gives two payment means the settlement's reference and the first terms' mandate", () => {
    const means = (iban: string) =>
      `<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>59</ram:TypeCode>` +
      `<ram:PayeePartyCreditorFinancialAccount><ram:IBANID>${iban}</ram:IBANID></ram:PayeePartyCreditorFinancialAccount>` +
      `</ram:SpecifiedTradeSettlementPaymentMeans>`;
    const invoice = parseInvoice(
      cii({
        settlement:
          "<ram:PaymentReference>REF-1</ram:PaymentReference>" +
          means("DE01") +
          means("DE02") +
          "<ram:SpecifiedTradePaymentTerms><ram:Description>a</ram:Description><ram:Description>b</ram:Description>" +
          '<ram:DueDateDateTime><udt:DateTimeString format="102">20240131</udt:DateTimeString></ram:DueDateDateTime>' +
          "<ram:DirectDebitMandateID>M-1</ram:DirectDebitMandateID></ram:SpecifiedTradePaymentTerms>" +
          "<ram:SpecifiedTradePaymentTerms><ram:Description> </ram:Description><ram:Description>c</ram:Description>" +
          '<ram:DueDateDateTime><udt:DateTimeString format="102">20240228</udt:DateTimeString></ram:DueDateDateTime>' +
          "<ram:DirectDebitMandateID>M-2</ram:DirectDebitMandateID></ram:SpecifiedTradePaymentTerms>",
      }),
    );
    expect(invoice.payments).toEqual([
      {
        code: "59",
        reference: "REF-1",
        iban: "DE01",
        bic: undefined,
        holder: undefined,
        mandate: "M-1",
      },
      {
        code: "59",
        reference: "REF-1",
        iban: "DE02",
        bic: undefined,
        holder: undefined,
        mandate: "M-1",
      },
    ]);
    expect(invoice.terms).toEqual(["a", "b", "c"]);
    expect(invoice.dueDate).toBe("2024-01-31");
  });

  const summation = (amounts: string) =>
    `<ram:SpecifiedTradeSettlementHeaderMonetarySummation>${amounts}</ram:SpecifiedTradeSettlementHeaderMonetarySummation>`;
  const taxTotal = (amount: string, currency?: string) =>
    `<ram:TaxTotalAmount${currency === undefined ? "" : ` currencyID="${currency}"`}>${amount}</ram:TaxTotalAmount>`;

  it.each([
    ["EUR", "GBP", taxTotal("17.00", "GBP") + taxTotal("19.00", "EUR"), "19.00", "17.00"],
    ["EUR", "GBP", taxTotal("19.00", "EUR") + taxTotal("17.00", "GBP"), "19.00", "17.00"],
    ["EUR", undefined, taxTotal("17.00", "GBP") + taxTotal("19.00"), "19.00", undefined],
    ["EUR", "GBP", taxTotal("17.00", "USD"), undefined, undefined],
    [undefined, undefined, taxTotal("19.00", "EUR") + taxTotal("18.00"), "18.00", undefined],
    [undefined, undefined, taxTotal("19.00", "EUR"), undefined, undefined],
  ])(
    "with currency %s and tax currency %s picks the tax totals (%#)",
    (currency, taxCurrency, amounts, tax, taxCurrencyAmount) => {
      const invoice = parseInvoice(
        cii({
          settlement:
            (taxCurrency === undefined
              ? ""
              : `<ram:TaxCurrencyCode>${taxCurrency}</ram:TaxCurrencyCode>`) +
            (currency === undefined
              ? ""
              : `<ram:InvoiceCurrencyCode>${currency}</ram:InvoiceCurrencyCode>`) +
            summation(amounts),
        }),
      );
      expect(invoice.totals.tax).toBe(tax);
      expect(invoice.taxCurrencyAmount).toBe(taxCurrencyAmount);
    },
  );

  it.each([
    ["true", true],
    ["1", true],
    ["false", false],
    ["0", false],
    ["TRUE", false],
  ])("reads the charge indicator %j as charge %s", (indicator, charge) => {
    const invoice = parseInvoice(
      cii({
        settlement:
          `<ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>${indicator}</udt:Indicator>` +
          "</ram:ChargeIndicator><ram:CalculationPercent>2</ram:CalculationPercent><ram:BasisAmount>100</ram:BasisAmount>" +
          "<ram:ActualAmount>2.00</ram:ActualAmount><ram:Reason>Skonto</ram:Reason><ram:CategoryTradeTax>" +
          "<ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent>" +
          "</ram:CategoryTradeTax></ram:SpecifiedTradeAllowanceCharge>",
      }),
    );
    expect(invoice.adjustments).toEqual([
      {
        charge,
        amount: "2.00",
        base: "100",
        percent: "2",
        reason: "Skonto",
        taxCategory: "S",
        taxRate: "19",
      },
    ]);
  });

  it("reads logistics service charges with their taxes", () => {
    const invoice = parseInvoice(
      cii({
        settlement:
          "<ram:SpecifiedLogisticsServiceCharge><ram:Description>Fracht</ram:Description>" +
          "<ram:AppliedAmount>12.50</ram:AppliedAmount><ram:AppliedTradeTax><ram:TypeCode>VAT</ram:TypeCode>" +
          "<ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent>" +
          "</ram:AppliedTradeTax></ram:SpecifiedLogisticsServiceCharge>",
      }),
    );
    expect(invoice.logisticsCharges).toHaveLength(1);
    const charge = invoice.logisticsCharges?.[0];
    expect(Object.keys(charge ?? {})).toEqual([...LOGISTICS_CHARGE_KEYS]);
    expect(charge).toMatchObject({ description: "Fracht", amount: "12.50" });
    expect(charge?.taxes).toEqual([
      {
        type: "VAT",
        dueDateTypeCode: undefined,
        category: "S",
        rate: "19",
        basis: undefined,
        amount: undefined,
        exemption: undefined,
        exemptionCode: undefined,
        exemptions: [],
        exemptionCodes: [],
      },
    ]);
  });

  it("reads a line with notes, characteristics, two taxes, gross price and adjustments", () => {
    const invoice = parseInvoice(
      cii({
        lines:
          "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>1</ram:LineID>" +
          "<ram:ParentLineID>G</ram:ParentLineID><ram:LineStatusReasonCode>DETAIL</ram:LineStatusReasonCode>" +
          "<ram:IncludedNote><ram:Content>n1</ram:Content></ram:IncludedNote><ram:IncludedNote><ram:Content> </ram:Content></ram:IncludedNote>" +
          "</ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct><ram:SellerAssignedID>S-1</ram:SellerAssignedID>" +
          "<ram:BuyerAssignedID>B-1</ram:BuyerAssignedID><ram:Name>Schraube</ram:Name><ram:Description>M6</ram:Description>" +
          "<ram:ApplicableProductCharacteristic><ram:TypeCode>LEN</ram:TypeCode><ram:Description>Länge</ram:Description>" +
          '<ram:ValueMeasure unitCode="MMT">30</ram:ValueMeasure><ram:Value>30 mm</ram:Value></ram:ApplicableProductCharacteristic>' +
          "</ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeAgreement><ram:GrossPriceProductTradePrice><ram:ChargeAmount>1.20</ram:ChargeAmount>" +
          "<ram:AppliedTradeAllowanceCharge><ram:ActualAmount>0.20</ram:ActualAmount></ram:AppliedTradeAllowanceCharge></ram:GrossPriceProductTradePrice>" +
          '<ram:NetPriceProductTradePrice><ram:ChargeAmount>1.00</ram:ChargeAmount><ram:BasisQuantity unitCode="H87">1</ram:BasisQuantity>' +
          "</ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement><ram:SpecifiedLineTradeDelivery>" +
          '<ram:BilledQuantity unitCode="H87">100</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement>' +
          "<ram:ApplicableTradeTax><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>" +
          "<ram:ApplicableTradeTax><ram:TypeCode>ENV</ram:TypeCode><ram:CategoryCode>Z</ram:CategoryCode></ram:ApplicableTradeTax>" +
          '<ram:BillingSpecifiedPeriod><ram:StartDateTime><udt:DateTimeString format="102">20240101</udt:DateTimeString></ram:StartDateTime>' +
          '<ram:EndDateTime><udt:DateTimeString format="610">202401</udt:DateTimeString></ram:EndDateTime></ram:BillingSpecifiedPeriod>' +
          "<ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>1</udt:Indicator></ram:ChargeIndicator>" +
          "<ram:ActualAmount>5</ram:ActualAmount></ram:SpecifiedTradeAllowanceCharge>" +
          "<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>105.00</ram:LineTotalAmount>" +
          "</ram:SpecifiedTradeSettlementLineMonetarySummation></ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>",
      }),
    );
    const line = invoice.lines[0];
    expect(Object.keys(line ?? {})).toEqual([...CII_LINE_KEYS]);
    expect(line).toMatchObject({
      id: "1",
      parentId: "G",
      subtype: "DETAIL",
      notes: ["n1"],
      name: "Schraube",
      description: "M6",
      quantity: "100",
      unit: "H87",
      price: "1.00",
      grossPrice: "1.20",
      baseQuantity: "1",
      net: "105.00",
      taxRate: "19",
      taxCategory: "S",
      sellerId: "S-1",
      buyerId: "B-1",
      periodStart: "2024-01-01",
      periodEnd: "202401",
      children: [],
    });
    expect(line?.taxes?.map((tax) => [tax.type, tax.category])).toEqual([
      [undefined, "S"],
      ["ENV", "Z"],
    ]);
    expect(line?.attributes).toEqual([
      { name: "Länge", code: "LEN", value: "30 mm", measure: "30", unit: "MMT" },
    ]);
    expect(Object.keys(line?.attributes?.[0] ?? {})).toEqual([...PRODUCT_ATTRIBUTE_KEYS]);
    // Only the line settlement's charge; the gross price's allowance is not read.
    expect(line?.adjustments.map((entry) => [entry.charge, entry.amount])).toEqual([[true, "5"]]);
    expect(lineKind(line!)).toBe("detail");
  });

  it("keeps flat lines with parent references at the top level", () => {
    const invoice = parseInvoice(
      cii({
        lines:
          lineItem("G", "") +
          lineItem("1", "").replace(
            "</ram:LineID>",
            "</ram:LineID><ram:ParentLineID>G</ram:ParentLineID>",
          ),
      }),
    );
    expect(invoice.lines.map((line) => [line.id, line.parentId, line.children.length])).toEqual([
      ["G", undefined, 0],
      ["1", "G", 0],
    ]);
  });

  it("reads subordinate line items by their own children and counts them as lines", () => {
    const subordinate =
      "<ram:IncludedSubordinateTradeLineItem><ram:ID>1.1</ram:ID>" +
      "<ram:SpecifiedReferencedProduct><ram:SellerAssignedID>R-1</ram:SellerAssignedID><ram:Name>Referenced</ram:Name>" +
      '<ram:UnitQuantity unitCode="C62">4</ram:UnitQuantity></ram:SpecifiedReferencedProduct>' +
      "<ram:ApplicableTradeProduct><ram:Name>Kabel</ram:Name><ram:Description>2 m</ram:Description>" +
      "<ram:ApplicableProductCharacteristic><ram:Description>Farbe</ram:Description><ram:Value>rot</ram:Value>" +
      "</ram:ApplicableProductCharacteristic></ram:ApplicableTradeProduct>" +
      "<ram:SpecifiedSubordinateLineTradeAgreement><ram:GrossPriceProductTradePrice><ram:ChargeAmount>3.00</ram:ChargeAmount>" +
      "</ram:GrossPriceProductTradePrice><ram:NetPriceProductTradePrice><ram:ChargeAmount>2.50</ram:ChargeAmount>" +
      "<ram:BasisQuantity>1</ram:BasisQuantity></ram:NetPriceProductTradePrice></ram:SpecifiedSubordinateLineTradeAgreement>" +
      '<ram:SpecifiedSubordinateLineTradeDelivery><ram:ProductUnitQuantity unitCode="H87">2</ram:ProductUnitQuantity>' +
      "</ram:SpecifiedSubordinateLineTradeDelivery><ram:SpecifiedSubordinateLineTradeSettlement><ram:ApplicableTradeTax>" +
      "<ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>" +
      "</ram:SpecifiedSubordinateLineTradeSettlement></ram:IncludedSubordinateTradeLineItem>";
    const onlyReferenced =
      "<ram:IncludedSubordinateTradeLineItem><ram:ID>1.2</ram:ID><ram:SpecifiedReferencedProduct>" +
      "<ram:Name>Stecker</ram:Name>" +
      '<ram:UnitQuantity unitCode="C62">4</ram:UnitQuantity></ram:SpecifiedReferencedProduct></ram:IncludedSubordinateTradeLineItem>';
    const invoice = parseInvoice(cii({ lines: lineItem("1", subordinate + onlyReferenced) }));
    const [child, second] = invoice.lines[0]?.children ?? [];
    expect(Object.keys(child ?? {})).toEqual([...CII_LINE_KEYS]);
    expect(child).toMatchObject({
      id: "1.1",
      name: "Kabel",
      description: "2 m",
      quantity: "2",
      unit: "H87",
      price: "2.50",
      grossPrice: "3.00",
      baseQuantity: "1",
      taxRate: "19",
      taxCategory: "S",
      sellerId: "R-1",
      net: undefined,
      notes: [],
      adjustments: [],
      children: [],
    });
    expect(child?.attributes?.map((attribute) => [attribute.name, attribute.value])).toEqual([
      ["Farbe", "rot"],
    ]);
    expect(child?.taxes).toHaveLength(1);
    expect(second).toMatchObject({ id: "1.2", name: "Stecker", quantity: "4", unit: "C62" });
    expect(flattenLines(invoice.lines).map((line) => line.id)).toEqual(["1", "1.1", "1.2"]);
  });

  it("counts subordinate items towards the line limit", () => {
    const many = "<ram:IncludedSupplyChainTradeLineItem/>".repeat(9_999);
    const nested =
      "<ram:IncludedSupplyChainTradeLineItem><ram:IncludedSubordinateTradeLineItem/></ram:IncludedSupplyChainTradeLineItem>";
    expect(() => parseInvoice(cii({ lines: many + nested }))).toThrow(
      "Rechnung enthält zu viele Positionen.",
    );
    expect(
      parseInvoice(cii({ lines: many + "<ram:IncludedSupplyChainTradeLineItem/>" })).lines,
    ).toHaveLength(10_000);
  });

  const DECIMAL = "Ungültiger oder zu großer Dezimalwert in der Rechnung.";
  const badAttachment =
    "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>a</ram:IssuerAssignedID>" +
    '<ram:AttachmentBinaryObject mimeCode="text/plain" filename="a.txt">a=bc</ram:AttachmentBinaryObject>' +
    "</ram:AdditionalReferencedDocument>";

  it.each([
    [
      "a characteristic's measured value",
      {
        lines: lineItem(
          "1",
          "<ram:SpecifiedTradeProduct><ram:ApplicableProductCharacteristic><ram:ValueMeasure>ca. 3</ram:ValueMeasure>" +
            "</ram:ApplicableProductCharacteristic></ram:SpecifiedTradeProduct>",
        ),
      },
      DECIMAL,
    ],
    [
      "a logistics charge",
      {
        settlement:
          "<ram:SpecifiedLogisticsServiceCharge><ram:AppliedAmount>1,00</ram:AppliedAmount></ram:SpecifiedLogisticsServiceCharge>",
      },
      DECIMAL,
    ],
    ["a tax total", { settlement: summation(taxTotal("1e2")) }, DECIMAL],
    [
      "a tax currency amount",
      {
        settlement:
          "<ram:TaxCurrencyCode>GBP</ram:TaxCurrencyCode>" + summation(taxTotal("x", "GBP")),
      },
      DECIMAL,
    ],
    [
      "a bad decimal before a bad attachment",
      {
        agreement: badAttachment,
        settlement: summation("<ram:DuePayableAmount>-</ram:DuePayableAmount>"),
      },
      DECIMAL,
    ],
    [
      "a bad attachment before too many fields",
      { agreement: badAttachment, lines: "<ram:IncludedSupplyChainTradeLineItem/>".repeat(50_001) },
      "Ungültige Base64-Anlage.",
    ],
    [
      "too many fields before too many lines",
      { lines: "<ram:IncludedSupplyChainTradeLineItem/>".repeat(50_001) },
      "XML-Datenfelder überschreiten das Ressourcenlimit.",
    ],
  ])("fails on %s", (_case, parts: Parts, message) => {
    expect(() => parseInvoice(cii(parts))).toThrow(message);
  });
});

describe("CII profiles", () => {
  it.each([
    ["urn:factur-x.eu:1p0:minimum", "ZUGFeRD / Factur-X", "MINIMUM"],
    ["urn:factur-x.eu:1p0:basicwl", "ZUGFeRD / Factur-X", "BASIC WL"],
    ["urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", "ZUGFeRD / Factur-X", "BASIC"],
    ["urn:cen.eu:en16931:2017", "EN 16931", "EN 16931"],
    [
      "urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended",
      "ZUGFeRD / Factur-X",
      "EXTENDED",
    ],
    [
      "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0",
      "XRechnung",
      "XRechnung CIUS",
    ],
  ])("%s is %s with profile %s", (id, format, profile) => {
    const invoice = parseInvoice(
      cii({
        context:
          "<ram:BusinessProcessSpecifiedDocumentContextParameter><ram:ID>A1</ram:ID></ram:BusinessProcessSpecifiedDocumentContextParameter>" +
          guideline(id),
      }),
    );
    expect(invoice).toMatchObject({ format, profile, profileId: id, processId: "A1" });
  });
});

describeCorpus("CII corpus files field by field", () => {
  const read = (...path: string[]) => new Uint8Array(readFileSync(corpusDir + path.join("/")));
  const load = (...path: string[]) => parseInvoice(read(...path));

  it("MINIMUM: facturFrMinimum.xml", () => {
    const invoice = load("mustang-library-tests", "facturFrMinimum.xml");
    expect(invoice).toMatchObject({
      format: "ZUGFeRD / Factur-X",
      profile: "MINIMUM",
      profileId: "urn:factur-x.eu:1p0:minimum",
      processId: undefined,
      id: "FA-2017-0010",
      typeCode: "380",
      issueDate: "2017-11-13",
      currency: "EUR",
      orderReference: "PO445",
      lines: [],
      taxes: [],
      payments: [],
    });
    expect(invoice.seller).toMatchObject({
      name: "Au bon moulin",
      legalId: "99999999800010",
      country: "FR",
      vatId: "FR11999999998",
    });
    expect(invoice.buyer).toMatchObject({
      name: "Ma jolie boutique",
      legalId: "78787878400035",
      vatId: "FR19787878784",
    });
    expect(invoice.totals).toEqual({
      lines: undefined,
      allowances: undefined,
      charges: undefined,
      net: "624.90",
      tax: "46.25",
      gross: "671.15",
      prepaid: undefined,
      rounding: undefined,
      due: "470.15",
    });
  });

  it("EN 16931: EN16931_Einfach.cii.xml", () => {
    const invoice = load("zugferd-corpus", "XML-Rechnung", "CII", "EN16931_Einfach.cii.xml");
    expect(invoice).toMatchObject({
      format: "EN 16931",
      profile: "EN 16931",
      id: "471102",
      issueDate: "2018-03-05",
      deliveryDate: "2018-03-05",
      currency: "EUR",
      terms: [
        "Zahlbar innerhalb 30 Tagen netto bis 04.04.2018, 3% Skonto innerhalb 10 Tagen bis 15.03.2018",
      ],
    });
    expect(invoice.notes[0]).toBe("Rechnung gemäß Bestellung vom 01.03.2018.");
    expect(invoice.notes[1]).toMatch(/^Lieferant GmbH\t+\nLieferantenstraße 20/);
    expect(invoice.notes[1]).toMatch(/Handelsregisternummer: H A 123$/);
    expect(invoice.seller).toMatchObject({
      name: "Lieferant GmbH",
      id: "549910",
      street: "Lieferantenstraße 20",
      postcode: "80333",
      city: "München",
      country: "DE",
      vatId: "DE123456789",
      taxId: "201/113/40209",
    });
    expect(
      invoice.lines.map((line) => [
        line.id,
        line.name,
        line.quantity,
        line.unit,
        line.price,
        line.grossPrice,
        line.net,
        line.taxRate,
      ]),
    ).toEqual([
      ["1", "Trennblätter A4", "20.0000", "H87", "9.9000", "9.9000", "198.00", "19.00"],
      ["2", "Joghurt Banane", "50.0000", "H87", "5.5000", "5.5000", "275.00", "7.00"],
    ]);
    expect(invoice.taxes.map((tax) => [tax.category, tax.rate, tax.basis, tax.amount])).toEqual([
      ["S", "7.00", "275.00", "19.25"],
      ["S", "19.00", "198.00", "37.62"],
    ]);
    expect(invoice.totals).toEqual({
      lines: "473.00",
      allowances: "0.00",
      charges: "0.00",
      net: "473.00",
      tax: "56.87",
      gross: "529.87",
      prepaid: "0.00",
      rounding: undefined,
      due: "529.87",
    });
  });

  it("EXTENDED: Extended_SubInvoiceLines_Hardware_Bsp2.xml with group and detail lines", () => {
    const invoice = load("mustang-library-tests", "Extended_SubInvoiceLines_Hardware_Bsp2.xml");
    expect(invoice).toMatchObject({
      format: "ZUGFeRD / Factur-X",
      profile: "EXTENDED",
      id: "99877",
    });
    expect(invoice.delivery).toBeDefined();
    const first = invoice.lines.slice(0, 3);
    expect(first.map((line) => [line.id, line.parentId, line.subtype, line.net])).toEqual([
      ["0101", "01", "DETAIL", "600.00"],
      ["0102", "01", "DETAIL", "450.00"],
      ["01", undefined, "GROUP", first[2]?.net],
    ]);
    expect(first[0]).toMatchObject({
      name: "Laser printer B/W",
      description: "Schwarzweiß Laserdrucker",
      sellerId: "123456789",
      buyerId: "987654321",
      quantity: "2.00",
      unit: "H87",
      price: "300.00",
    });
    expect(invoice.lines.every((line) => line.children.length === 0)).toBe(true);
    expect(invoice.lines.map((line) => lineKind(line))).toContain("group");
  });

  it("XRechnung CII: 01.01_comprehensive_test_uncefact.xml", () => {
    const invoice = load(
      "xrechnung-testsuite",
      "technical-cases",
      "cius",
      "01.01_comprehensive_test_uncefact.xml",
    );
    expect(invoice).toMatchObject({
      format: "XRechnung",
      profile: "XRechnung CIUS",
      processId: "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0",
      id: "1234567",
      typeCode: "380",
      issueDate: "2018-04-13",
      dueDate: "2018-04-13",
      deliveryDate: "2018-04-13",
      periodStart: "2018-04-13",
      periodEnd: "2018-04-13",
      currency: "EUR",
      taxCurrency: "GBP",
      taxCurrencyAmount: "2048.44",
      buyerReference: "90000000-03083-72",
      orderReference: "65002278",
      contractReference: "0000000752",
      notes: ["Invoice Note Description", "Invoice Note Description 2"],
    });
    expect(invoice.seller).toEqual({
      name: "[Seller name]",
      tradingName: "[Seller trading name]",
      id: "9876543217894897438",
      legalId: "123456789",
      street: "[Seller address line 1]",
      street2: "[Seller address line 2], [Seller address line 3]",
      city: "[Seller city]",
      postcode: "12345",
      region: "Bayern",
      country: "DE",
      vatId: "ATU123456789",
      taxId: "123/456/789",
      contact: "Tim Tester",
      email: "tim.tester@test.com",
      phone: "012 3456789",
      endpoint: "rechnungsausgang@test.com",
    });
    expect(Object.keys(invoice.seller)).toEqual([...CII_PARTY_KEYS]);
    expect(invoice.payee).toMatchObject({
      id: "74",
      name: "[Payee name]",
      legalId: "90000000-03083-72",
    });
    expect(invoice.taxRepresentative).toMatchObject({
      name: "[Seller tax representative name]",
      vatId: "DE124567",
    });
    expect(invoice.delivery).toMatchObject({
      id: "68",
      name: "[Deliver to party name]",
      street2: "4. OG, More Details",
    });
    expect(
      invoice.payments.map((entry) => [
        entry.code,
        entry.iban,
        entry.bic,
        entry.holder,
        entry.reference,
      ]),
    ).toEqual([
      [
        "58",
        "DE79000000001234567890",
        "[BIC]",
        "[Payment account name]",
        "Deb. 12345 / Fact. 9876543",
      ],
      [
        "58",
        "DE16000000002345678901",
        "[BIC]",
        "[Payment account name 2]",
        "Deb. 12345 / Fact. 9876543",
      ],
    ]);
    expect(invoice.taxes[1]).toMatchObject({
      type: "VAT",
      category: "E",
      exemption: "[VAT exemption reason text]",
      exemptions: ["[VAT exemption reason text]"],
      exemptionCode: "VATEX-EU-132-1A",
    });
    expect(invoice.adjustments.map((entry) => [entry.charge, entry.reason, entry.amount])).toEqual([
      [true, "Testing", "10"],
      [true, "Testing 2", "10"],
      [false, "Fixed long term", "10"],
      [false, "Fixed long term 2", "10"],
    ]);
    expect(invoice.references.map((entry) => [entry.id, entry.type])).toEqual([
      ["01_15_Anhang_01.pdf", "916"],
      ["01_15_Anhang_02.pdf", "916"],
      ["ANG987654321", "50"],
      ["OK987654321", "130"],
    ]);
    expect(invoice.references[0]).toMatchObject({
      description: "Aufschlüsselung der einzelnen Leistungspositionen",
      uri: "https://xeinkauf.de/xrechnung/",
    });
    expect(invoice.attachments.map((entry) => [entry.name, entry.mime, entry.source])).toEqual([
      ["01_15_Anhang_01.pdf", "application/pdf", "XML"],
      ["01_15_Anhang_02.pdf", "application/pdf", "XML"],
    ]);
    const line = invoice.lines[0];
    expect(line).toMatchObject({
      id: "1",
      notes: [
        "Die letzte Lieferung im Rahmen des abgerechneten Abonnements erfolgt in 12/2016 Lieferung erfolgt / erfolgte direkt vom Verlag",
      ],
      name: "Beratung",
      description: "Anforderungsmanagement",
      quantity: "30.00000000000",
      unit: "XPP",
      price: "158.1250000000",
      grossPrice: "168.1250000000",
      baseQuantity: undefined,
      net: "4743.75",
      periodStart: "2018-04-13",
    });
    expect(line?.attributes).toEqual([
      {
        name: "[Description]",
        code: undefined,
        value: "[Value]",
        measure: undefined,
        unit: undefined,
      },
      {
        name: "[Description 2]",
        code: undefined,
        value: "[Value 2]",
        measure: undefined,
        unit: undefined,
      },
    ]);
    expect(line?.adjustments).toHaveLength(4);
    expect(invoice.totals).toEqual({
      lines: "10781.25",
      allowances: "20",
      charges: "20",
      net: "10781.25",
      tax: "2048.44",
      gross: "12829.69",
      prepaid: "0",
      rounding: "0",
      due: "12829.69",
    });
  });

  it("blocks the EICAR attachment of eicar.cii.xml", () => {
    const invoice = load("zugferd-corpus", "other", "eicar.cii.xml");
    expect(invoice.attachments).toHaveLength(1);
    expect(invoice.attachments[0]).toMatchObject({
      name: "eicar.com",
      mime: "application/octet-stream",
      source: "XML",
      blocked: "Dateityp oder Dateiendung ist für den sicheren Download nicht freigegeben.",
    });
  });
});
