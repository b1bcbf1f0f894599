// Invoice records for tests and benchmarks, built with every key the model has.
import {
  ADJUSTMENT_KEYS,
  CII_PARTY_KEYS,
  CII_TAX_KEYS,
  TOTALS_KEYS,
  emptyRecord,
  type Adjustment,
  type Invoice,
  type Party,
  type Tax,
  type ImportedDocument,
  type Report,
  STEP_IDS,
  STEP_LABELS,
} from "../../engine/shared";

export function party(values: Partial<Party> = {}): Party {
  return { ...emptyRecord(CII_PARTY_KEYS), ...values };
}

export function tax(values: Partial<Tax> = {}): Tax {
  return { ...emptyRecord(CII_TAX_KEYS), exemptions: [], exemptionCodes: [], ...values };
}

export function adjustment(values: Partial<Adjustment> = {}): Adjustment {
  return { ...emptyRecord(ADJUSTMENT_KEYS), charge: false, ...values };
}

/** A CII line with every key and empty lists. */
export { ciiLine as line } from "../../engine/testing/invoice-fixture";

export function invoice(values: Partial<Invoice> = {}): Invoice {
  return {
    syntax: "CII",
    format: "EN 16931",
    profile: undefined,
    profileId: undefined,
    processId: undefined,
    id: undefined,
    issueDate: undefined,
    typeCode: undefined,
    currency: "EUR",
    taxCurrency: undefined,
    dueDate: undefined,
    deliveryDate: undefined,
    periodStart: undefined,
    periodEnd: undefined,
    buyerReference: undefined,
    orderReference: undefined,
    contractReference: undefined,
    seller: party(),
    buyer: party(),
    logisticsCharges: [],
    payee: undefined,
    taxRepresentative: undefined,
    delivery: undefined,
    payments: [],
    notes: [],
    terms: [],
    references: [],
    lines: [],
    adjustments: [],
    taxes: [],
    taxCurrencyAmount: undefined,
    totals: emptyRecord(TOTALS_KEYS),
    attachments: [],
    fields: [],
    xml: "",
    ...values,
  };
}

export function report(values: Partial<Report> = {}): Report {
  return {
    checkedAt: "2024-05-01T10:00:00.000Z",
    complete: false,
    status: "unavailable",
    steps: STEP_IDS.map((id) => ({
      id,
      label: STEP_LABELS[id],
      status: "unavailable",
      detail: "In dieser Umgebung nicht ausgeführt.",
    })),
    messages: [],
    ...values,
  };
}

export function importedDocument(values: Partial<ImportedDocument> = {}): ImportedDocument {
  return {
    key: "00000000-0000-4000-8000-000000000000",
    filename: "rechnung.xml",
    original: new TextEncoder().encode("<Invoice/>"),
    attachments: [],
    importedAt: "2024-05-01T10:00:00.000Z",
    report: report(),
    ...values,
  };
}
