/**
 * The normalized invoice model. It holds only strings, booleans, lists, plain records
 * and byte arrays, so it survives structured copies between workers and the UI thread.
 *
 * Key order matters: the builders create keys in the documented order and the JSON
 * export writes them that way. A value the document does not give is a key holding
 * `undefined` (left out of JSON), never null or "". Keys that only one syntax fills are
 * optional properties: the other syntax does not build them at all.
 */

/** A value that may be absent; the key itself is still built. */
export type Maybe<T> = T | undefined;

/** Decimal text exactly as written in the document, after the form check. */
export type DecimalString = string;

export type Syntax = "UBL Invoice" | "UBL CreditNote" | "CII";
export type InvoiceFormat = "XRechnung" | "EN 16931" | "ZUGFeRD / Factur-X" | "UBL" | "CII";
export type InvoiceProfile =
  "XRechnung CIUS" | "MINIMUM" | "BASIC WL" | "BASIC" | "EXTENDED" | "EN 16931";

/** UBL order: the table order. CII order puts `contact` before `email` and `phone`. */
export interface Party {
  name: Maybe<string>;
  tradingName: Maybe<string>;
  id: Maybe<string>;
  legalId: Maybe<string>;
  street: Maybe<string>;
  street2: Maybe<string>;
  city: Maybe<string>;
  postcode: Maybe<string>;
  region: Maybe<string>;
  country: Maybe<string>;
  vatId: Maybe<string>;
  taxId: Maybe<string>;
  email: Maybe<string>;
  phone: Maybe<string>;
  contact: Maybe<string>;
  endpoint: Maybe<string>;
}

export interface Tax {
  type?: Maybe<string>;
  dueDateTypeCode?: Maybe<string>;
  category: Maybe<string>;
  rate: Maybe<DecimalString>;
  basis: Maybe<DecimalString>;
  amount: Maybe<DecimalString>;
  exemption: Maybe<string>;
  exemptionCode: Maybe<string>;
  exemptions?: string[];
  exemptionCodes?: string[];
}

export interface Adjustment {
  charge: boolean;
  amount: Maybe<DecimalString>;
  base: Maybe<DecimalString>;
  percent: Maybe<DecimalString>;
  reason: Maybe<string>;
  taxCategory: Maybe<string>;
  taxRate: Maybe<DecimalString>;
}

export interface ProductAttribute {
  name: Maybe<string>;
  code: Maybe<string>;
  value: Maybe<string>;
  measure: Maybe<DecimalString>;
  unit: Maybe<string>;
}

/** CII builds all 22 keys; UBL the 16 shared ones in the same relative order. */
export interface Line {
  id: Maybe<string>;
  parentId?: Maybe<string>;
  subtype?: Maybe<string>;
  notes?: string[];
  attributes?: ProductAttribute[];
  taxes?: Tax[];
  name: Maybe<string>;
  description: Maybe<string>;
  quantity: Maybe<DecimalString>;
  unit: Maybe<string>;
  price: Maybe<DecimalString>;
  grossPrice?: Maybe<DecimalString>;
  baseQuantity: Maybe<DecimalString>;
  net: Maybe<DecimalString>;
  taxRate: Maybe<DecimalString>;
  taxCategory: Maybe<string>;
  sellerId: Maybe<string>;
  buyerId: Maybe<string>;
  periodStart: Maybe<string>;
  periodEnd: Maybe<string>;
  adjustments: Adjustment[];
  children: Line[];
}

export interface Payment {
  code: Maybe<string>;
  reference: Maybe<string>;
  iban: Maybe<string>;
  bic: Maybe<string>;
  holder: Maybe<string>;
  mandate: Maybe<string>;
}

export interface Reference {
  id: Maybe<string>;
  type: Maybe<string>;
  description: Maybe<string>;
  uri: Maybe<string>;
}

export interface Totals {
  lines: Maybe<DecimalString>;
  allowances: Maybe<DecimalString>;
  charges: Maybe<DecimalString>;
  net: Maybe<DecimalString>;
  tax: Maybe<DecimalString>;
  gross: Maybe<DecimalString>;
  prepaid: Maybe<DecimalString>;
  rounding: Maybe<DecimalString>;
  due: Maybe<DecimalString>;
}

export interface LogisticsCharge {
  description: Maybe<string>;
  amount: Maybe<DecimalString>;
  taxes: Tax[];
}

export type AttachmentSource = "XML" | "PDF";

export interface Attachment {
  name: string;
  mime: string;
  bytes: Uint8Array;
  source: AttachmentSource;
  /** Why the file may not be saved (German); absent when it may. */
  blocked: Maybe<string>;
}

export interface Field {
  path: string;
  namespace: string;
  value: string;
}

export interface Hybrid {
  standard: "Factur-X" | "ZUGFeRD";
  declaredVersion: Maybe<string>;
  declaredProfile: Maybe<string>;
  documentFilename: Maybe<string>;
  pdfaPart: Maybe<string>;
  xmlFilename: string;
}

/**
 * UBL key order (34): syntax, format, profile, profileId, version, processId, id,
 * issueDate, dueDate, deliveryDate, periodStart, periodEnd, typeCode, currency,
 * taxCurrency, taxCurrencyAmount, buyerReference, orderReference, contractReference,
 * seller, buyer, payee, taxRepresentative, payments, notes, terms, references, lines,
 * adjustments, taxes, totals, attachments, fields, xml.
 *
 * CII key order (35): syntax, format, profile, profileId, processId, id, issueDate,
 * typeCode, currency, taxCurrency, dueDate, deliveryDate, periodStart, periodEnd,
 * buyerReference, orderReference, contractReference, seller, buyer, logisticsCharges,
 * payee, taxRepresentative, delivery, payments, notes, terms, references, lines,
 * adjustments, taxes, taxCurrencyAmount, totals, attachments, fields, xml.
 *
 * `hybrid`, when set, comes last.
 */
export interface Invoice {
  syntax: Syntax;
  format: InvoiceFormat;
  profile: Maybe<InvoiceProfile>;
  profileId: Maybe<string>;
  version?: Maybe<string>;
  processId: Maybe<string>;
  id: Maybe<string>;
  issueDate: Maybe<string>;
  dueDate: Maybe<string>;
  deliveryDate: Maybe<string>;
  periodStart: Maybe<string>;
  periodEnd: Maybe<string>;
  typeCode: Maybe<string>;
  currency: Maybe<string>;
  taxCurrency: Maybe<string>;
  taxCurrencyAmount: Maybe<DecimalString>;
  buyerReference: Maybe<string>;
  orderReference: Maybe<string>;
  contractReference: Maybe<string>;
  seller: Party;
  buyer: Party;
  logisticsCharges?: LogisticsCharge[];
  payee: Maybe<Party>;
  taxRepresentative: Maybe<Party>;
  delivery?: Maybe<Party>;
  payments: Payment[];
  notes: string[];
  terms: string[];
  references: Reference[];
  lines: Line[];
  adjustments: Adjustment[];
  taxes: Tax[];
  totals: Totals;
  attachments: Attachment[];
  fields: Field[];
  xml: string;
  hybrid?: Hybrid;
}

/** The key orders, one source for builders and tests. */
export const UBL_INVOICE_KEYS = [
  "syntax",
  "format",
  "profile",
  "profileId",
  "version",
  "processId",
  "id",
  "issueDate",
  "dueDate",
  "deliveryDate",
  "periodStart",
  "periodEnd",
  "typeCode",
  "currency",
  "taxCurrency",
  "taxCurrencyAmount",
  "buyerReference",
  "orderReference",
  "contractReference",
  "seller",
  "buyer",
  "payee",
  "taxRepresentative",
  "payments",
  "notes",
  "terms",
  "references",
  "lines",
  "adjustments",
  "taxes",
  "totals",
  "attachments",
  "fields",
  "xml",
] as const satisfies readonly (keyof Invoice)[];

export const CII_INVOICE_KEYS = [
  "syntax",
  "format",
  "profile",
  "profileId",
  "processId",
  "id",
  "issueDate",
  "typeCode",
  "currency",
  "taxCurrency",
  "dueDate",
  "deliveryDate",
  "periodStart",
  "periodEnd",
  "buyerReference",
  "orderReference",
  "contractReference",
  "seller",
  "buyer",
  "logisticsCharges",
  "payee",
  "taxRepresentative",
  "delivery",
  "payments",
  "notes",
  "terms",
  "references",
  "lines",
  "adjustments",
  "taxes",
  "taxCurrencyAmount",
  "totals",
  "attachments",
  "fields",
  "xml",
] as const satisfies readonly (keyof Invoice)[];

export const UBL_PARTY_KEYS = [
  "name",
  "tradingName",
  "id",
  "legalId",
  "street",
  "street2",
  "city",
  "postcode",
  "region",
  "country",
  "vatId",
  "taxId",
  "email",
  "phone",
  "contact",
  "endpoint",
] as const satisfies readonly (keyof Party)[];

export const CII_PARTY_KEYS = [
  "name",
  "tradingName",
  "id",
  "legalId",
  "street",
  "street2",
  "city",
  "postcode",
  "region",
  "country",
  "vatId",
  "taxId",
  "contact",
  "email",
  "phone",
  "endpoint",
] as const satisfies readonly (keyof Party)[];

export const CII_LINE_KEYS = [
  "id",
  "parentId",
  "subtype",
  "notes",
  "attributes",
  "taxes",
  "name",
  "description",
  "quantity",
  "unit",
  "price",
  "grossPrice",
  "baseQuantity",
  "net",
  "taxRate",
  "taxCategory",
  "sellerId",
  "buyerId",
  "periodStart",
  "periodEnd",
  "adjustments",
  "children",
] as const satisfies readonly (keyof Line)[];

const CII_ONLY_LINE_KEYS: ReadonlySet<string> = new Set([
  "parentId",
  "subtype",
  "notes",
  "attributes",
  "taxes",
  "grossPrice",
]);
export const UBL_LINE_KEYS = CII_LINE_KEYS.filter((key) => !CII_ONLY_LINE_KEYS.has(key));

export const CII_TAX_KEYS = [
  "type",
  "dueDateTypeCode",
  "category",
  "rate",
  "basis",
  "amount",
  "exemption",
  "exemptionCode",
  "exemptions",
  "exemptionCodes",
] as const satisfies readonly (keyof Tax)[];

export const UBL_TAX_KEYS = [
  "category",
  "rate",
  "basis",
  "amount",
  "exemption",
  "exemptionCode",
] as const satisfies readonly (keyof Tax)[];

export const ADJUSTMENT_KEYS = [
  "charge",
  "amount",
  "base",
  "percent",
  "reason",
  "taxCategory",
  "taxRate",
] as const satisfies readonly (keyof Adjustment)[];

export const PAYMENT_KEYS = [
  "code",
  "reference",
  "iban",
  "bic",
  "holder",
  "mandate",
] as const satisfies readonly (keyof Payment)[];

export const REFERENCE_KEYS = [
  "id",
  "type",
  "description",
  "uri",
] as const satisfies readonly (keyof Reference)[];

export const TOTALS_KEYS = [
  "lines",
  "allowances",
  "charges",
  "net",
  "tax",
  "gross",
  "prepaid",
  "rounding",
  "due",
] as const satisfies readonly (keyof Totals)[];

export const LOGISTICS_CHARGE_KEYS = [
  "description",
  "amount",
  "taxes",
] as const satisfies readonly (keyof LogisticsCharge)[];

export const PRODUCT_ATTRIBUTE_KEYS = [
  "name",
  "code",
  "value",
  "measure",
  "unit",
] as const satisfies readonly (keyof ProductAttribute)[];

export const ATTACHMENT_KEYS = [
  "name",
  "mime",
  "bytes",
  "source",
  "blocked",
] as const satisfies readonly (keyof Attachment)[];

export const FIELD_KEYS = [
  "path",
  "namespace",
  "value",
] as const satisfies readonly (keyof Field)[];

export const HYBRID_KEYS = [
  "standard",
  "declaredVersion",
  "declaredProfile",
  "documentFilename",
  "pdfaPart",
  "xmlFilename",
] as const satisfies readonly (keyof Hybrid)[];

/** A record with every listed key built and absent, in the listed order. */
export function emptyRecord<K extends string>(keys: readonly K[]): Record<K, undefined> {
  const record = {} as Record<K, undefined>;
  for (const key of keys) record[key] = undefined;
  return record;
}

/**
 * The model path of a value: keys joined with ".", list positions from 0
 * ("lines.3.net", "payments.0.iban"). Line positions count in flattened pre-order.
 */
export function modelPath(...parts: (string | number)[]): string {
  return parts.join(".");
}
