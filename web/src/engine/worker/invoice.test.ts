import { readFileSync } from "node:fs";
import { DOMParser, type Element } from "@xmldom/xmldom";
import { describe, expect, it } from "vitest";
import { closingChecks, parseInvoice } from "./invoice";
import { Limits } from "../shared/limits";
import type { Attachment, Invoice, Totals } from "../shared/model";
import { corpusDir, corpusEntries, describeCorpus } from "../testing/corpus";
import { namespaceTable } from "./xml-paths";

const UNSUPPORTED =
  "Dieses XML-Format wird nicht unterstützt. Erwartet werden UBL Invoice, UBL CreditNote oder CII CrossIndustryInvoice mit offiziellen Namespaces.";

describe("parseInvoice root recognition", () => {
  it.each([
    [`<Invoice xmlns="${namespaceTable.invoice}"/>`, "UBL Invoice"],
    [`<c:CreditNote xmlns:c="${namespaceTable.credit}"/>`, "UBL CreditNote"],
    [`<rsm:CrossIndustryInvoice xmlns:rsm="${namespaceTable.rsm}"/>`, "CII"],
  ])("recognises %s", (xml, syntax) => {
    expect(parseInvoice(xml).syntax).toBe(syntax);
  });

  it.each([
    `<Invoice xmlns="${namespaceTable.credit}"/>`,
    `<CreditNote xmlns="${namespaceTable.invoice}"/>`,
    "<Invoice/>",
    `<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-3"/>`,
    `<CrossIndustryInvoice xmlns="${namespaceTable.ram}"/>`,
    `<rsm:CrossIndustryDocument xmlns:rsm="urn:ferd:CrossIndustryDocument:invoice:1p0"/>`,
    `<Order xmlns="urn:oasis:names:specification:ubl:schema:xsd:Order-2"/>`,
  ])("refuses %s", (xml) => {
    expect(() => parseInvoice(xml)).toThrow(UNSUPPORTED);
  });

  it("decodes bytes first and keeps the decoded text", () => {
    const xml = `\ufeff<Invoice xmlns="${namespaceTable.invoice}" xmlns:cbc="${namespaceTable.cbc}"><cbc:ID>Ä-1</cbc:ID></Invoice>`;
    const invoice = parseInvoice(new TextEncoder().encode(xml));
    expect(invoice.id).toBe("Ä-1");
    expect(invoice.xml.startsWith("<Invoice")).toBe(true);
    expect(parseInvoice(xml.slice(1)).xml).toBe(xml.slice(1));
  });

  it("passes the safe reader's failures on", () => {
    expect(() => parseInvoice("<!DOCTYPE x><x/>")).toThrow(
      "DTD, Entity-Deklarationen und Nullzeichen sind aus Sicherheitsgründen nicht erlaubt.",
    );
  });
});

describe("closingChecks", () => {
  const attachment = (size: number): Attachment => ({
    name: "a.pdf",
    mime: "application/pdf",
    bytes: new Uint8Array(size),
    source: "XML",
    blocked: undefined,
  });

  it("accepts embedded attachments of exactly 20 MiB together and refuses one byte more", () => {
    const half = Limits.totalAttachmentBytes / 2;
    expect(() =>
      closingChecks({ lines: [], attachments: [attachment(half), attachment(half)] }),
    ).not.toThrow();
    expect(() =>
      closingChecks({ lines: [], attachments: [attachment(half), attachment(half + 1)] }),
    ).toThrow("Eingebettete Anlagen überschreiten zusammen 20 MiB.");
  });
});

/**
 * The corpus files that their sources call valid, read from SOURCES.md: positive test
 * instances, official examples, UBL test files and the unofficial samples, without the
 * ones named negative or not validating.
 */
function validInvoiceFiles(): string[] {
  return corpusEntries()
    .filter(
      ({ path, note }) =>
        /\.xml$/i.test(path) &&
        !path.startsWith("reports") &&
        /positive test instance|official (UBL|CII) example|UBL test file|unofficial sample/.test(
          note,
        ) &&
        !/not validating|known-invalid|negativ/.test(note),
    )
    .map(({ path }) => path);
}

const readCorpus = (path: string) => new Uint8Array(readFileSync(corpusDir + path));

const UBL_TOTALS: Record<keyof Totals, string> = {
  lines: "LineExtensionAmount",
  allowances: "AllowanceTotalAmount",
  charges: "ChargeTotalAmount",
  net: "TaxExclusiveAmount",
  tax: "",
  gross: "TaxInclusiveAmount",
  prepaid: "PrepaidAmount",
  rounding: "PayableRoundingAmount",
  due: "PayableAmount",
};

const CII_TOTALS: Record<keyof Totals, string> = {
  lines: "LineTotalAmount",
  allowances: "AllowanceTotalAmount",
  charges: "ChargeTotalAmount",
  net: "TaxBasisTotalAmount",
  tax: "",
  gross: "GrandTotalAmount",
  prepaid: "TotalPrepaidAmount",
  rounding: "RoundingAmount",
  due: "DuePayableAmount",
};

/**
 * The expected header values, read a second way: by descendant search over the plain
 * DOM instead of the mapping's fixed paths.
 */
function expectedFromDocument(text: string) {
  const root = new DOMParser().parseFromString(text.replace(/^\ufeff/, ""), "application/xml")
    .documentElement as Element;
  const kids = (element: Element | undefined, ns: string, name: string): Element[] =>
    element === undefined
      ? []
      : Array.from(element.childNodes).filter(
          (node): node is Element =>
            node.nodeType === 1 &&
            (node as Element).namespaceURI === ns &&
            (node as Element).localName === name,
        );
  const text1 = (element: Element | undefined) => element?.textContent?.trim() || undefined;
  const descendant = (element: Element | undefined, ns: string, name: string) =>
    element?.getElementsByTagNameNS(ns, name)[0] ?? undefined;

  if (root.localName === "CrossIndustryInvoice") {
    const ram = namespaceTable.ram;
    const exchanged = descendant(root, namespaceTable.rsm, "ExchangedDocument");
    const issue = descendant(
      kids(exchanged, ram, "IssueDateTime")[0],
      namespaceTable.udt,
      "DateTimeString",
    );
    const issueText = text1(issue);
    const summation = descendant(root, ram, "SpecifiedTradeSettlementHeaderMonetarySummation");
    const currency = text1(descendant(root, ram, "InvoiceCurrencyCode"));
    const totals = Object.fromEntries(
      Object.entries(CII_TOTALS).map(([key, name]) => [key, text1(kids(summation, ram, name)[0])]),
    );
    totals.tax = text1(
      kids(summation, ram, "TaxTotalAmount").find((amount) => {
        const id = amount.getAttribute("currencyID");
        return !id || id === currency;
      }),
    );
    return {
      id: text1(kids(exchanged, ram, "ID")[0]),
      issueDate:
        issue?.getAttribute("format") === "102" && issueText && /^\d{8}$/.test(issueText)
          ? `${issueText.slice(0, 4)}-${issueText.slice(4, 6)}-${issueText.slice(6)}`
          : issueText,
      currency,
      seller: text1(kids(descendant(root, ram, "SellerTradeParty"), ram, "Name")[0]),
      buyer: text1(kids(descendant(root, ram, "BuyerTradeParty"), ram, "Name")[0]),
      totals,
    };
  }

  const { cac, cbc } = namespaceTable;
  const currency = text1(kids(root, cbc, "DocumentCurrencyCode")[0]);
  const partyName = (role: string) => {
    const party = kids(kids(root, cac, role)[0], cac, "Party")[0];
    return (
      text1(descendant(kids(party, cac, "PartyLegalEntity")[0], cbc, "RegistrationName")) ??
      text1(descendant(kids(party, cac, "PartyName")[0], cbc, "Name"))
    );
  };
  const monetary = kids(root, cac, "LegalMonetaryTotal")[0];
  const totals = Object.fromEntries(
    Object.entries(UBL_TOTALS).map(([key, name]) => [key, text1(kids(monetary, cbc, name)[0])]),
  );
  const taxTotal = kids(root, cac, "TaxTotal").find(
    (total) =>
      currency === undefined ||
      kids(total, cbc, "TaxAmount")[0]?.getAttribute("currencyID") === currency,
  );
  totals.tax = text1(kids(taxTotal, cbc, "TaxAmount")[0]);
  return {
    id: text1(kids(root, cbc, "ID")[0]),
    issueDate: text1(kids(root, cbc, "IssueDate")[0]),
    currency,
    seller: partyName("AccountingSupplierParty"),
    buyer: partyName("AccountingCustomerParty"),
    totals,
  };
}

describeCorpus("the valid invoices of the corpus", () => {
  const files = validInvoiceFiles();

  it("are listed in the corpus sources", () => {
    expect(files.length).toBeGreaterThan(150);
    expect(files.some((file) => file.includes("_uncefact.xml"))).toBe(true);
    expect(files.some((file) => file.includes("_ubl.xml"))).toBe(true);
  });

  it.each(files)("%s maps with the document's own header and totals", (file) => {
    const bytes = readCorpus(file);
    const invoice: Invoice = parseInvoice(bytes);
    const expected = expectedFromDocument(new TextDecoder().decode(bytes));
    expect({
      id: invoice.id,
      issueDate: invoice.issueDate,
      currency: invoice.currency,
      seller: invoice.seller.name,
      buyer: invoice.buyer.name,
      totals: invoice.totals,
    }).toEqual(expected);
    expect(invoice.id).toBeDefined();
    expect(invoice.issueDate).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(invoice.seller.name).toBeDefined();
    expect(invoice.totals.due).toBeDefined();
  });
});

describeCorpus("the other invoices of the corpus", () => {
  // The mapping judges no content, so files known to break business rules map as well.
  it.each([
    "en16931/ubl-examples/BIS3_Invoice_negativ.XML",
    "xrechnung-testsuite/historic/00.01_all_BTs_without_validation_uncefact.xml",
    "zugferd-corpus/XML-Rechnung/CII/not_validating_full_invoice_based_onTest_EeISI_300_CENfullmodel.cii.xml",
    "zugferd-corpus/XML-Rechnung/UBL/not_validating_full_invoice_based_onTest_EeISI_300_CENfullmodel.ubl.xml",
    "mustang-library-tests/invalidSubInvoiceLineHierarchy.xml",
    "mustang-library-tests/ubl-creditnote.xml",
    "mustang-library-tests/UBL-CreditNote-2.1-Example.ubl.xml",
    "mustang-library-tests/line-total-4-decimals.xml",
    "reports/kosit-2018/instances/ubl002.xml",
    "reports/kosit-2018/instances/ubl005.xml",
  ])("%s maps", (file) => {
    const invoice = parseInvoice(readCorpus(file));
    expect(invoice.id).toBeDefined();
  });

  it.each([
    [
      "reports/kosit-2018/instances/ubl007.xml",
      "XML ist nicht wohlgeformt. Bitte die Originaldatei beim Aussteller prüfen lassen.",
    ],
    ["reports/kosit-2018/ubl001-report.xml", UNSUPPORTED],
  ])("%s fails with %s", (file, message) => {
    expect(() => parseInvoice(readCorpus(file))).toThrow(message);
  });
});
