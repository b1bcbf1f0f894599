import type { Element } from "@xmldom/xmldom";
import { readAdjustments } from "./adjustments";
import { collectFields } from "./fields";
import { detectFormat } from "./format-detection";
import type {
  Invoice,
  Line,
  LogisticsCharge,
  Maybe,
  Party,
  Payment,
  ProductAttribute,
  Reference,
  Tax,
  Totals,
} from "../shared";
import { embeddedAttachments } from "./ubl";
import {
  allByPath,
  attrOf,
  decimalAt,
  decimalGuard,
  firstByPath,
  textAt,
  texts,
} from "./xml-paths";

const CII_DATE_DIGITS = /^[0-9]{8}$/;

/** A date below the element: format 102 with eight digits becomes YYYY-MM-DD, all else as written. */
export function ciiDate(element: Maybe<Element>, path: string): Maybe<string> {
  const date = firstByPath(element, `${path}/udt:DateTimeString`);
  const text = textAt(date);
  if (text === undefined) return undefined;
  if (attrOf(date, "format") === "102" && CII_DATE_DIGITS.test(text)) {
    return `${text.slice(0, 4)}-${text.slice(4, 6)}-${text.slice(6, 8)}`;
  }
  return text;
}

/** A trade tax in the 10-key form. */
export function ciiTax(tax: Element): Tax {
  const exemptions = texts(allByPath(tax, "ram:ExemptionReason"));
  const exemptionCodes = texts(allByPath(tax, "ram:ExemptionReasonCode"));
  return {
    type: textAt(tax, "ram:TypeCode"),
    dueDateTypeCode: textAt(tax, "ram:DueDateTypeCode"),
    category: textAt(tax, "ram:CategoryCode"),
    rate: decimalAt(tax, "ram:RateApplicablePercent"),
    basis: decimalAt(tax, "ram:BasisAmount"),
    amount: decimalAt(tax, "ram:CalculatedAmount"),
    exemption: exemptions[0],
    exemptionCode: exemptionCodes[0],
    exemptions,
    exemptionCodes,
  };
}

/** The first registration whose first identifier carries exactly this scheme. */
function registration(registrations: readonly Element[], scheme: string): Maybe<string> {
  const match = registrations.find(
    (entry) => attrOf(firstByPath(entry, "ram:ID"), "schemeID") === scheme,
  );
  return textAt(match, "ram:ID");
}

/** A party from a CII trade party element; an absent element gives all keys absent. */
export function ciiParty(party: Maybe<Element>): Party {
  const address = firstByPath(party, "ram:PostalTradeAddress");
  const registrations = allByPath(party, "ram:SpecifiedTaxRegistration");
  const furtherLines = [textAt(address, "ram:LineTwo"), textAt(address, "ram:LineThree")].filter(
    (line) => line !== undefined,
  );
  return {
    name: textAt(party, "ram:Name"),
    tradingName: textAt(party, "ram:SpecifiedLegalOrganization/ram:TradingBusinessName"),
    id: textAt(party, "ram:ID"),
    legalId: textAt(party, "ram:SpecifiedLegalOrganization/ram:ID"),
    street: textAt(address, "ram:LineOne"),
    street2: furtherLines.length === 0 ? undefined : furtherLines.join(", "),
    city: textAt(address, "ram:CityName"),
    postcode: textAt(address, "ram:PostcodeCode"),
    region: textAt(address, "ram:CountrySubDivisionName"),
    country: textAt(address, "ram:CountryID"),
    vatId: registration(registrations, "VA"),
    taxId: registration(registrations, "FC"),
    contact: textAt(party, "ram:DefinedTradeContact/ram:PersonName"),
    email: textAt(party, "ram:DefinedTradeContact/ram:EmailURIUniversalCommunication/ram:URIID"),
    phone: textAt(
      party,
      "ram:DefinedTradeContact/ram:TelephoneUniversalCommunication/ram:CompleteNumber",
    ),
    endpoint: textAt(party, "ram:URIUniversalCommunication/ram:URIID"),
  };
}

function productAttribute(characteristic: Element): ProductAttribute {
  return {
    name: textAt(characteristic, "ram:Description"),
    // ProductCharacteristicType has no description code; its type code is the code.
    code: textAt(characteristic, "ram:TypeCode"),
    value: textAt(characteristic, "ram:Value"),
    measure: decimalAt(characteristic, "ram:ValueMeasure"),
    unit: attrOf(firstByPath(characteristic, "ram:ValueMeasure"), "unitCode"),
  };
}

/** One line item with its nested subordinate items. */
export function ciiLine(item: Element): Line {
  const agreement = firstByPath(item, "ram:SpecifiedLineTradeAgreement");
  const settlement = firstByPath(item, "ram:SpecifiedLineTradeSettlement");
  const quantity = firstByPath(item, "ram:SpecifiedLineTradeDelivery/ram:BilledQuantity");
  const document = firstByPath(item, "ram:AssociatedDocumentLineDocument");
  return {
    id: textAt(item, "ram:AssociatedDocumentLineDocument/ram:LineID"),
    parentId: textAt(item, "ram:AssociatedDocumentLineDocument/ram:ParentLineID"),
    subtype: textAt(item, "ram:AssociatedDocumentLineDocument/ram:LineStatusReasonCode"),
    notes: texts(allByPath(document, "ram:IncludedNote"), "ram:Content"),
    attributes: allByPath(
      item,
      "ram:SpecifiedTradeProduct/ram:ApplicableProductCharacteristic",
    ).map(productAttribute),
    taxes: allByPath(settlement, "ram:ApplicableTradeTax").map(ciiTax),
    name: textAt(item, "ram:SpecifiedTradeProduct/ram:Name"),
    description: textAt(item, "ram:SpecifiedTradeProduct/ram:Description"),
    quantity: decimalGuard(textAt(quantity)),
    unit: attrOf(quantity, "unitCode"),
    price: decimalAt(agreement, "ram:NetPriceProductTradePrice/ram:ChargeAmount"),
    grossPrice: decimalAt(agreement, "ram:GrossPriceProductTradePrice/ram:ChargeAmount"),
    baseQuantity: decimalAt(agreement, "ram:NetPriceProductTradePrice/ram:BasisQuantity"),
    net: decimalAt(
      settlement,
      "ram:SpecifiedTradeSettlementLineMonetarySummation/ram:LineTotalAmount",
    ),
    taxRate: decimalAt(settlement, "ram:ApplicableTradeTax/ram:RateApplicablePercent"),
    taxCategory: textAt(settlement, "ram:ApplicableTradeTax/ram:CategoryCode"),
    sellerId: textAt(item, "ram:SpecifiedTradeProduct/ram:SellerAssignedID"),
    buyerId: textAt(item, "ram:SpecifiedTradeProduct/ram:BuyerAssignedID"),
    periodStart: ciiDate(settlement, "ram:BillingSpecifiedPeriod/ram:StartDateTime"),
    periodEnd: ciiDate(settlement, "ram:BillingSpecifiedPeriod/ram:EndDateTime"),
    adjustments: readAdjustments(settlement, true),
    children: allByPath(item, "ram:IncludedSubordinateTradeLineItem").map(ciiSubordinateLine),
  };
}

/**
 * A subordinate line item. Its type differs from a full line item: an ID of its own, the
 * product as referenced and as applicable trade product, and subordinate agreement,
 * delivery and settlement parts without line sums, periods or allowances.
 */
export function ciiSubordinateLine(item: Element): Line {
  const referenced = firstByPath(item, "ram:SpecifiedReferencedProduct");
  const product = firstByPath(item, "ram:ApplicableTradeProduct");
  const agreement = firstByPath(item, "ram:SpecifiedSubordinateLineTradeAgreement");
  const settlement = firstByPath(item, "ram:SpecifiedSubordinateLineTradeSettlement");
  const quantity =
    firstByPath(item, "ram:SpecifiedSubordinateLineTradeDelivery/ram:ProductUnitQuantity") ??
    firstByPath(referenced, "ram:UnitQuantity");
  const productText = (path: string): Maybe<string> =>
    textAt(product, path) ?? textAt(referenced, path);
  return {
    id: textAt(item, "ram:ID"),
    parentId: undefined,
    subtype: undefined,
    notes: [],
    attributes: allByPath(product, "ram:ApplicableProductCharacteristic").map(productAttribute),
    taxes: allByPath(settlement, "ram:ApplicableTradeTax").map(ciiTax),
    name: productText("ram:Name"),
    description: productText("ram:Description"),
    quantity: decimalGuard(textAt(quantity)),
    unit: attrOf(quantity, "unitCode"),
    price: decimalAt(agreement, "ram:NetPriceProductTradePrice/ram:ChargeAmount"),
    grossPrice: decimalAt(agreement, "ram:GrossPriceProductTradePrice/ram:ChargeAmount"),
    baseQuantity: decimalAt(agreement, "ram:NetPriceProductTradePrice/ram:BasisQuantity"),
    net: undefined,
    taxRate: decimalAt(settlement, "ram:ApplicableTradeTax/ram:RateApplicablePercent"),
    taxCategory: textAt(settlement, "ram:ApplicableTradeTax/ram:CategoryCode"),
    sellerId: productText("ram:SellerAssignedID"),
    buyerId: productText("ram:BuyerAssignedID"),
    periodStart: undefined,
    periodEnd: undefined,
    adjustments: [],
    children: [],
  };
}

function logisticsCharge(charge: Element): LogisticsCharge {
  return {
    description: textAt(charge, "ram:Description"),
    amount: decimalAt(charge, "ram:AppliedAmount"),
    taxes: allByPath(charge, "ram:AppliedTradeTax").map(ciiTax),
  };
}

function ciiReference(reference: Element): Reference {
  return {
    id: textAt(reference, "ram:IssuerAssignedID"),
    type: textAt(reference, "ram:TypeCode"),
    description: textAt(reference, "ram:Name"),
    uri: textAt(reference, "ram:URIID"),
  };
}

/** The first tax total amount whose currency matches; `missing` also accepts none at all. */
function taxTotalAmount(
  summation: Maybe<Element>,
  currency: Maybe<string>,
  missing: boolean,
): Maybe<string> {
  const match = allByPath(summation, "ram:TaxTotalAmount").find((amount) => {
    const id = attrOf(amount, "currencyID");
    return (missing && id === undefined) || (currency !== undefined && id === currency);
  });
  return decimalGuard(textAt(match));
}

function ciiTotals(summation: Maybe<Element>, currency: Maybe<string>): Totals {
  return {
    lines: decimalAt(summation, "ram:LineTotalAmount"),
    allowances: decimalAt(summation, "ram:AllowanceTotalAmount"),
    charges: decimalAt(summation, "ram:ChargeTotalAmount"),
    net: decimalAt(summation, "ram:TaxBasisTotalAmount"),
    tax: taxTotalAmount(summation, currency, true),
    gross: decimalAt(summation, "ram:GrandTotalAmount"),
    prepaid: decimalAt(summation, "ram:TotalPrepaidAmount"),
    rounding: decimalAt(summation, "ram:RoundingAmount"),
    due: decimalAt(summation, "ram:DuePayableAmount"),
  };
}

/** The CrossIndustryInvoice below the root element, keys built in model order. */
export function mapCii(root: Element, xml: string): Invoice {
  const transaction = firstByPath(root, "rsm:SupplyChainTradeTransaction");
  const agreement = firstByPath(transaction, "ram:ApplicableHeaderTradeAgreement");
  const settlement = firstByPath(transaction, "ram:ApplicableHeaderTradeSettlement");
  const delivery = firstByPath(transaction, "ram:ApplicableHeaderTradeDelivery");
  const exchanged = firstByPath(root, "rsm:ExchangedDocument");
  const summation = firstByPath(settlement, "ram:SpecifiedTradeSettlementHeaderMonetarySummation");
  const references = allByPath(agreement, "ram:AdditionalReferencedDocument");
  const currency = textAt(settlement, "ram:InvoiceCurrencyCode");
  const guideline = textAt(
    root,
    "rsm:ExchangedDocumentContext/ram:GuidelineSpecifiedDocumentContextParameter/ram:ID",
  );
  const detected = detectFormat(guideline);
  const taxCurrency = textAt(settlement, "ram:TaxCurrencyCode");
  const payee = firstByPath(settlement, "ram:PayeeTradeParty");
  const representative = firstByPath(agreement, "ram:SellerTaxRepresentativeTradeParty");
  const shipTo = firstByPath(delivery, "ram:ShipToTradeParty");
  const paymentReference = textAt(settlement, "ram:PaymentReference");
  const mandate = textAt(settlement, "ram:SpecifiedTradePaymentTerms/ram:DirectDebitMandateID");
  const payment = (means: Element): Payment => ({
    code: textAt(means, "ram:TypeCode"),
    reference: paymentReference,
    iban: textAt(means, "ram:PayeePartyCreditorFinancialAccount/ram:IBANID"),
    bic: textAt(means, "ram:PayeeSpecifiedCreditorFinancialInstitution/ram:BICID"),
    holder: textAt(means, "ram:PayeePartyCreditorFinancialAccount/ram:AccountName"),
    mandate,
  });

  return {
    syntax: "CII",
    format: detected.format,
    profile: detected.profile,
    profileId: guideline,
    processId: textAt(
      root,
      "rsm:ExchangedDocumentContext/ram:BusinessProcessSpecifiedDocumentContextParameter/ram:ID",
    ),
    id: textAt(exchanged, "ram:ID"),
    issueDate: ciiDate(exchanged, "ram:IssueDateTime"),
    typeCode: textAt(exchanged, "ram:TypeCode"),
    currency,
    taxCurrency,
    dueDate: ciiDate(settlement, "ram:SpecifiedTradePaymentTerms/ram:DueDateDateTime"),
    deliveryDate: ciiDate(delivery, "ram:ActualDeliverySupplyChainEvent/ram:OccurrenceDateTime"),
    periodStart: ciiDate(settlement, "ram:BillingSpecifiedPeriod/ram:StartDateTime"),
    periodEnd: ciiDate(settlement, "ram:BillingSpecifiedPeriod/ram:EndDateTime"),
    buyerReference: textAt(agreement, "ram:BuyerReference"),
    orderReference: textAt(agreement, "ram:BuyerOrderReferencedDocument/ram:IssuerAssignedID"),
    contractReference: textAt(agreement, "ram:ContractReferencedDocument/ram:IssuerAssignedID"),
    seller: ciiParty(firstByPath(agreement, "ram:SellerTradeParty")),
    buyer: ciiParty(firstByPath(agreement, "ram:BuyerTradeParty")),
    logisticsCharges: allByPath(settlement, "ram:SpecifiedLogisticsServiceCharge").map(
      logisticsCharge,
    ),
    payee: payee === undefined ? undefined : ciiParty(payee),
    taxRepresentative: representative === undefined ? undefined : ciiParty(representative),
    delivery: shipTo === undefined ? undefined : ciiParty(shipTo),
    payments: allByPath(settlement, "ram:SpecifiedTradeSettlementPaymentMeans").map(payment),
    notes: texts(allByPath(exchanged, "ram:IncludedNote"), "ram:Content"),
    terms: allByPath(settlement, "ram:SpecifiedTradePaymentTerms").flatMap((terms) =>
      texts(allByPath(terms, "ram:Description")),
    ),
    references: references.map(ciiReference),
    lines: allByPath(transaction, "ram:IncludedSupplyChainTradeLineItem").map(ciiLine),
    adjustments: readAdjustments(settlement, true),
    taxes: allByPath(settlement, "ram:ApplicableTradeTax").map(ciiTax),
    taxCurrencyAmount:
      taxCurrency === undefined ? undefined : taxTotalAmount(summation, taxCurrency, false),
    totals: ciiTotals(summation, currency),
    attachments: embeddedAttachments(references, true),
    fields: collectFields(root),
    xml,
  };
}
