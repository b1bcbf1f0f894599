import type { Invoice } from "../../engine/shared";
import { formatCurrency } from "./format";

interface Row {
  label: string;
  amount: string | undefined;
  currency?: string | undefined;
  className?: string;
}

/** The document totals as label/amount rows; absent amounts leave their row out. */
export function TotalsList({ invoice }: { invoice: Invoice }) {
  const { totals, currency } = invoice;
  const rows: Row[] = [
    { label: "Positionssumme", amount: totals.lines },
    { label: "Nachlässe", amount: totals.allowances },
    { label: "Zuschläge", amount: totals.charges },
    { label: "Nettosumme", amount: totals.net },
    ...invoice.taxes.map((tax) => ({
      label: `USt. ${tax.rate ?? "0"} % · ${tax.category ?? "–"}`,
      amount: tax.amount,
    })),
    { label: "Umsatzsteuer gesamt", amount: totals.tax },
    { label: "Bruttosumme", amount: totals.gross },
    { label: "Vorauszahlungen", amount: totals.prepaid },
    { label: "Rundung", amount: totals.rounding },
  ].filter((row) => row.amount !== undefined);
  rows.push({ label: "Offener Zahlbetrag", amount: totals.due, className: "total-due" });
  if (invoice.taxCurrency !== undefined && invoice.taxCurrencyAmount !== undefined) {
    rows.push({
      label: "USt. in Buchungswährung",
      amount: invoice.taxCurrencyAmount,
      currency: invoice.taxCurrency,
    });
  }
  return (
    <dl className="totals">
      {rows.map((row, index) => (
        <div key={index} className={row.className}>
          <dt>{row.label}</dt>
          <dd>{formatCurrency(row.amount, row.currency ?? currency)}</dd>
        </div>
      ))}
    </dl>
  );
}
