import {
  ADJUSTMENT_KEYS,
  CII_LINE_KEYS,
  emptyRecord,
  PAYMENT_KEYS,
  TOTALS_KEYS,
  UBL_INVOICE_KEYS,
  UBL_LINE_KEYS,
  UBL_PARTY_KEYS,
  UBL_TAX_KEYS,
  type Adjustment,
  type Invoice,
  type Line,
  type Payment,
  type Tax,
  type Totals,
} from "../shared";

/**
 * Small model records for tests, built in the model's key order. The default invoice
 * is consistent: two lines of 20.00 and 80.00, 19 % tax, 119.00 due.
 */

export function ublLine(values: Partial<Line> = {}): Line {
  return Object.assign(emptyRecord(UBL_LINE_KEYS), { adjustments: [], children: [] }, values);
}

export function ciiLine(values: Partial<Line> = {}): Line {
  return Object.assign(
    emptyRecord(CII_LINE_KEYS),
    { notes: [], attributes: [], taxes: [], adjustments: [], children: [] },
    values,
  );
}

export function adjustment(charge: boolean, amount: string): Adjustment {
  return Object.assign(emptyRecord(ADJUSTMENT_KEYS), { charge, amount });
}

export function tax(values: Partial<Tax>): Tax {
  return Object.assign(emptyRecord(UBL_TAX_KEYS), values);
}

export function payment(values: Partial<Payment>): Payment {
  return Object.assign(emptyRecord(PAYMENT_KEYS), values);
}

export function totals(values: Partial<Totals>): Totals {
  return Object.assign(emptyRecord(TOTALS_KEYS), values);
}

export function invoice(values: Partial<Invoice> = {}): Invoice {
  const base: Invoice = Object.assign(emptyRecord(UBL_INVOICE_KEYS), {
    syntax: "UBL Invoice",
    format: "XRechnung",
    profile: "XRechnung CIUS",
    id: "R-2024-001",
    issueDate: "2024-03-01",
    dueDate: "2024-03-31",
    currency: "EUR",
    seller: Object.assign(emptyRecord(UBL_PARTY_KEYS), { name: "Lieferant GmbH" }),
    buyer: Object.assign(emptyRecord(UBL_PARTY_KEYS), { name: "Kunde AG" }),
    payments: [payment({ code: "58", iban: "DE89370400440532013000" })],
    notes: [],
    terms: [],
    references: [],
    lines: [
      ublLine({ id: "1", name: "Beratung", quantity: "2", price: "10.00", net: "20.00" }),
      ublLine({ id: "2", name: "Lizenz", quantity: "1", price: "80.00", net: "80.00" }),
    ],
    adjustments: [],
    taxes: [tax({ category: "S", rate: "19", basis: "100.00", amount: "19.00" })],
    totals: totals({
      lines: "100.00",
      net: "100.00",
      tax: "19.00",
      gross: "119.00",
      due: "119.00",
    }),
    attachments: [],
    fields: [],
    xml: "",
  } satisfies Partial<Invoice>) as Invoice;
  return Object.assign(base, values);
}
