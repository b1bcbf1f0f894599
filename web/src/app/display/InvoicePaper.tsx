import { memo } from "react";
import { Copy } from "lucide-react";
import type { Invoice, Payment } from "../../engine/shared";
import { AddressBlock } from "./AddressBlock";
import { formatCurrency, formatDate } from "./format";
import { LinesTable } from "./LinesTable";
import { exemptionText } from "./lineTexts";
import { TotalsList } from "./TotalsList";

const PAPER_FOOTER =
  "Lesbare Darstellung der strukturierten Rechnungsdaten · Originaldatei unverändert aufbewahren.";

export interface InvoicePaperProps {
  invoice: Invoice;
  /** Hides the lines table, the further parties and the invoice notes. */
  compact?: boolean;
  copy: (text: string) => void;
}

export function isCreditNote(invoice: Invoice): boolean {
  return invoice.syntax === "UBL CreditNote" || invoice.typeCode === "381";
}

function MetaList({ invoice }: { invoice: Invoice }) {
  const entries: [string, string][] = [
    ["Rechnungsdatum", formatDate(invoice.issueDate)],
    ["Fällig am", formatDate(invoice.dueDate)],
  ];
  if (invoice.deliveryDate !== undefined) {
    entries.push(["Leistungsdatum", formatDate(invoice.deliveryDate)]);
  }
  if (invoice.periodStart !== undefined || invoice.periodEnd !== undefined) {
    entries.push([
      "Leistungszeitraum",
      `${formatDate(invoice.periodStart)} – ${formatDate(invoice.periodEnd)}`,
    ]);
  }
  if (invoice.buyerReference !== undefined) {
    entries.push(["Referenz / Leitweg-ID", invoice.buyerReference]);
  }
  if (invoice.orderReference !== undefined) {
    entries.push(["Bestellnummer", invoice.orderReference]);
  }
  return (
    <dl className="invoice-meta">
      {entries.map(([label, value]) => (
        <div key={label}>
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function PaymentSection({ payment, copy }: { payment: Payment; copy: (text: string) => void }) {
  const { iban } = payment;
  return (
    <section>
      <h3>Zahlungsinformationen</h3>
      {payment.holder !== undefined && <p>{payment.holder}</p>}
      {iban !== undefined && (
        <p>
          IBAN{" "}
          <button
            type="button"
            className="copy-value"
            title="IBAN kopieren"
            onClick={() => copy(iban)}
          >
            {iban}
            <Copy aria-hidden="true" />
          </button>
        </p>
      )}
      {payment.bic !== undefined && <p>BIC {payment.bic}</p>}
      {payment.reference !== undefined && <p>Verwendungszweck: {payment.reference}</p>}
    </section>
  );
}

/** The invoice as a readable document. */
/** Renders again only when its inputs change, not on every change of the shell. */
export const InvoicePaper = memo(function InvoicePaper({
  invoice,
  compact = false,
  copy,
}: InvoicePaperProps) {
  const furtherParties: [string, Invoice["payee"]][] = [
    ["Lieferanschrift", invoice.delivery],
    ["Steuervertretung", invoice.taxRepresentative],
    ["Zahlungsempfänger", invoice.payee],
  ];
  const shownParties = furtherParties.filter(([, party]) => party !== undefined);
  const exemptions = invoice.taxes.map(exemptionText).filter((text) => text !== "");
  return (
    <article className="invoice-paper">
      <div className="paper-heading">
        <div>
          <span className="eyebrow">{isCreditNote(invoice) ? "Gutschrift" : "Rechnung"}</span>
          <h2>{invoice.id ?? "Ohne Rechnungsnummer"}</h2>
          {invoice.seller.name !== undefined && <p className="muted">{invoice.seller.name}</p>}
        </div>
        <button
          type="button"
          className="icon-button no-print"
          aria-label="Rechnungsnummer kopieren"
          onClick={() => copy(invoice.id ?? "")}
        >
          <Copy aria-hidden="true" />
        </button>
      </div>
      <div className="address-grid">
        <AddressBlock party={invoice.seller} label="Von" />
        <AddressBlock party={invoice.buyer} label="An" />
        <MetaList invoice={invoice} />
      </div>
      {!compact && <LinesTable invoice={invoice} />}
      {!compact && shownParties.length > 0 && (
        <div className="address-grid">
          {shownParties.map(([label, party]) => (
            <AddressBlock key={label} party={party!} label={label} />
          ))}
        </div>
      )}
      {(invoice.logisticsCharges ?? []).map((charge, index) => (
        <p key={index}>
          Versand-/Logistikkosten: {formatCurrency(charge.amount, invoice.currency)}{" "}
          {charge.description}
        </p>
      ))}
      <div className="invoice-bottom">
        <div className="payment-notes">
          {invoice.payments.map((payment, index) => (
            <PaymentSection key={index} payment={payment} copy={copy} />
          ))}
          {invoice.terms.map((term, index) => (
            <p key={`term-${index}`}>{term}</p>
          ))}
          {!compact && invoice.notes.map((note, index) => <p key={`note-${index}`}>{note}</p>)}
          {exemptions.map((text, index) => (
            <p key={`exemption-${index}`}>{text}</p>
          ))}
        </div>
        <TotalsList invoice={invoice} />
      </div>
      <p className="paper-footer">{PAPER_FOOTER}</p>
    </article>
  );
});
