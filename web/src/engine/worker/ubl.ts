import type { Element } from "@xmldom/xmldom";
import { readAdjustments } from "./adjustments";
import { embeddedAttachment } from "./attachments";
import { collectFields } from "./fields";
import { detectFormat } from "./format-detection";
import type {
  Attachment,
  Invoice,
  Line,
  Maybe,
  Party,
  Payment,
  Reference,
  Tax,
  Totals,
} from "../shared";
import {
  allByPath,
  attrOf,
  decimalAt,
  decimalGuard,
  firstByPath,
  textAt,
  texts,
} from "./xml-paths";

/** A party from a UBL party element; an absent element gives all keys absent. */
export function ublParty(party: Maybe<Element>): Party {
  const address = firstByPath(party, "cac:PostalAddress");
  const schemes = allByPath(party, "cac:PartyTaxScheme");
  const vat = schemes.find((scheme) => textAt(scheme, "cac:TaxScheme/cbc:ID") === "VAT");
  const other = schemes.find((scheme) => textAt(scheme, "cac:TaxScheme/cbc:ID") !== "VAT");
  return {
    name:
      textAt(party, "cac:PartyLegalEntity/cbc:RegistrationName") ??
      textAt(party, "cac:PartyName/cbc:Name"),
    tradingName: textAt(party, "cac:PartyName/cbc:Name"),
    id: textAt(party, "cac:PartyIdentification/cbc:ID"),
    legalId: textAt(party, "cac:PartyLegalEntity/cbc:CompanyID"),
    street: textAt(address, "cbc:StreetName"),
    street2: textAt(address, "cbc:AdditionalStreetName"),
    city: textAt(address, "cbc:CityName"),
    postcode: textAt(address, "cbc:PostalZone"),
    region: textAt(address, "cbc:CountrySubentity"),
    country: textAt(address, "cac:Country/cbc:IdentificationCode"),
    vatId: textAt(vat, "cbc:CompanyID"),
    taxId: textAt(other, "cbc:CompanyID"),
    email: textAt(party, "cac:Contact/cbc:ElectronicMail"),
    phone: textAt(party, "cac:Contact/cbc:Telephone"),
    contact: textAt(party, "cac:Contact/cbc:Name"),
    endpoint: textAt(party, "cbc:EndpointID"),
  };
}

/** One invoice or credit note line with its sub-lines. */
export function ublLine(line: Element, creditNote: boolean): Line {
  const quantity = firstByPath(line, creditNote ? "cbc:CreditedQuantity" : "cbc:InvoicedQuantity");
  return {
    id: textAt(line, "cbc:ID"),
    name: textAt(line, "cac:Item/cbc:Name"),
    description: textAt(line, "cac:Item/cbc:Description"),
    quantity: decimalGuard(textAt(quantity)),
    unit: attrOf(quantity, "unitCode"),
    price: decimalAt(line, "cac:Price/cbc:PriceAmount"),
    baseQuantity: decimalAt(line, "cac:Price/cbc:BaseQuantity"),
    net: decimalAt(line, "cbc:LineExtensionAmount"),
    taxRate: decimalAt(line, "cac:Item/cac:ClassifiedTaxCategory/cbc:Percent"),
    taxCategory: textAt(line, "cac:Item/cac:ClassifiedTaxCategory/cbc:ID"),
    sellerId: textAt(line, "cac:Item/cac:SellersItemIdentification/cbc:ID"),
    buyerId: textAt(line, "cac:Item/cac:BuyersItemIdentification/cbc:ID"),
    periodStart: textAt(line, "cac:InvoicePeriod/cbc:StartDate"),
    periodEnd: textAt(line, "cac:InvoicePeriod/cbc:EndDate"),
    adjustments: readAdjustments(line),
    children: allByPath(line, creditNote ? "cac:SubCreditNoteLine" : "cac:SubInvoiceLine").map(
      (child) => ublLine(child, creditNote),
    ),
  };
}

function ublPayment(means: Element): Payment {
  return {
    code: textAt(means, "cbc:PaymentMeansCode"),
    reference: textAt(means, "cbc:PaymentID"),
    iban: textAt(means, "cac:PayeeFinancialAccount/cbc:ID"),
    bic: textAt(means, "cac:PayeeFinancialAccount/cac:FinancialInstitutionBranch/cbc:ID"),
    holder: textAt(means, "cac:PayeeFinancialAccount/cbc:Name"),
    mandate: textAt(means, "cac:PaymentMandate/cbc:ID"),
  };
}

function ublReference(reference: Element): Reference {
  return {
    id: textAt(reference, "cbc:ID"),
    type: textAt(reference, "cbc:DocumentTypeCode"),
    description: textAt(reference, "cbc:DocumentDescription"),
    uri: textAt(reference, "cac:Attachment/cac:ExternalReference/cbc:URI"),
  };
}

function ublTax(subtotal: Element): Tax {
  return {
    category: textAt(subtotal, "cac:TaxCategory/cbc:ID"),
    rate: decimalAt(subtotal, "cac:TaxCategory/cbc:Percent"),
    basis: decimalAt(subtotal, "cbc:TaxableAmount"),
    amount: decimalAt(subtotal, "cbc:TaxAmount"),
    exemption: textAt(subtotal, "cac:TaxCategory/cbc:TaxExemptionReason"),
    exemptionCode: textAt(subtotal, "cac:TaxCategory/cbc:TaxExemptionReasonCode"),
  };
}

function ublTotals(monetary: Maybe<Element>, taxTotal: Maybe<Element>): Totals {
  return {
    lines: decimalAt(monetary, "cbc:LineExtensionAmount"),
    allowances: decimalAt(monetary, "cbc:AllowanceTotalAmount"),
    charges: decimalAt(monetary, "cbc:ChargeTotalAmount"),
    net: decimalAt(monetary, "cbc:TaxExclusiveAmount"),
    tax: decimalAt(taxTotal, "cbc:TaxAmount"),
    gross: decimalAt(monetary, "cbc:TaxInclusiveAmount"),
    prepaid: decimalAt(monetary, "cbc:PrepaidAmount"),
    rounding: decimalAt(monetary, "cbc:PayableRoundingAmount"),
    due: decimalAt(monetary, "cbc:PayableAmount"),
  };
}

/** The first tax total whose first tax amount is in the given currency. */
function taxTotalIn(taxTotals: readonly Element[], currency: string): Maybe<Element> {
  return taxTotals.find(
    (total) => attrOf(firstByPath(total, "cbc:TaxAmount"), "currencyID") === currency,
  );
}

/** Embedded files of the references, in order; references without one add nothing. */
export function embeddedAttachments(references: readonly Element[], cii: boolean): Attachment[] {
  const attachments: Attachment[] = [];
  for (const reference of references) {
    const attachment = embeddedAttachment(reference, cii);
    if (attachment !== undefined) attachments.push(attachment);
  }
  return attachments;
}

/** The UBL Invoice or CreditNote below the root element, keys built in model order. */
export function mapUbl(root: Element, xml: string, creditNote: boolean): Invoice {
  const monetary = firstByPath(root, "cac:LegalMonetaryTotal");
  const references = allByPath(root, "cac:AdditionalDocumentReference");
  const currency = textAt(root, "cbc:DocumentCurrencyCode");
  const taxTotals = allByPath(root, "cac:TaxTotal");
  const taxTotal = currency === undefined ? taxTotals[0] : taxTotalIn(taxTotals, currency);
  const profileId = textAt(root, "cbc:CustomizationID");
  const detected = detectFormat(profileId);
  const taxCurrency = textAt(root, "cbc:TaxCurrencyCode");
  const paymentMeans = allByPath(root, "cac:PaymentMeans");
  const lineName = creditNote ? "cac:CreditNoteLine" : "cac:InvoiceLine";
  const payee = firstByPath(root, "cac:PayeeParty");
  const representative = firstByPath(root, "cac:TaxRepresentativeParty");

  return {
    syntax: creditNote ? "UBL CreditNote" : "UBL Invoice",
    format: detected.format === "CII" ? "UBL" : detected.format,
    profile: detected.profile,
    profileId,
    version: textAt(root, "cbc:UBLVersionID"),
    processId: textAt(root, "cbc:ProfileID"),
    id: textAt(root, "cbc:ID"),
    issueDate: textAt(root, "cbc:IssueDate"),
    dueDate: textAt(root, "cbc:DueDate") ?? textAt(paymentMeans[0], "cbc:PaymentDueDate"),
    deliveryDate: textAt(root, "cac:Delivery/cbc:ActualDeliveryDate"),
    periodStart: textAt(root, "cac:InvoicePeriod/cbc:StartDate"),
    periodEnd: textAt(root, "cac:InvoicePeriod/cbc:EndDate"),
    typeCode: textAt(root, creditNote ? "cbc:CreditNoteTypeCode" : "cbc:InvoiceTypeCode"),
    currency,
    taxCurrency,
    taxCurrencyAmount:
      taxCurrency === undefined
        ? undefined
        : decimalAt(taxTotalIn(taxTotals, taxCurrency), "cbc:TaxAmount"),
    buyerReference: textAt(root, "cbc:BuyerReference"),
    orderReference: textAt(root, "cac:OrderReference/cbc:ID"),
    contractReference: textAt(root, "cac:ContractDocumentReference/cbc:ID"),
    seller: ublParty(firstByPath(root, "cac:AccountingSupplierParty/cac:Party")),
    buyer: ublParty(firstByPath(root, "cac:AccountingCustomerParty/cac:Party")),
    payee: payee === undefined ? undefined : ublParty(payee),
    taxRepresentative: representative === undefined ? undefined : ublParty(representative),
    payments: paymentMeans.map(ublPayment),
    notes: texts(allByPath(root, "cbc:Note")),
    terms: texts(allByPath(root, "cac:PaymentTerms"), "cbc:Note"),
    references: references.map(ublReference),
    lines: allByPath(root, lineName).map((line) => ublLine(line, creditNote)),
    adjustments: readAdjustments(root),
    taxes: allByPath(taxTotal, "cac:TaxSubtotal").map(ublTax),
    totals: ublTotals(monetary, taxTotal),
    attachments: embeddedAttachments(references, false),
    fields: collectFields(root),
    xml,
  };
}
