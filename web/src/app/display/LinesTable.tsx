import { memo, useMemo } from "react";
import { lineKind, type Invoice, type Line } from "../../engine/shared";
import { formatCurrency } from "./format";
import { lineKindLabel } from "./labels";
import { lineIndent, lineRows, type LineRow } from "./lineRows";
import { attributeText, lineTaxText } from "./lineTexts";

/** A secondary line of a cell; a block of its own whatever the stylesheet does with small. */
function SmallLine({ children }: { children: string }) {
  return (
    <div>
      <small>{children}</small>
    </div>
  );
}

function present(text: string | undefined): text is string {
  return text !== undefined && text !== "";
}

function TaxCell({ line }: { line: Line }) {
  if (line.taxes !== undefined && line.taxes.length > 0) {
    return (
      <td className="numeric">
        {line.taxes.map((tax, index) => (
          <SmallLine key={index}>{lineTaxText(tax)}</SmallLine>
        ))}
      </td>
    );
  }
  const text = line.taxRate !== undefined ? `${line.taxRate} %` : (line.taxCategory ?? "–");
  return <td className="numeric">{text}</td>;
}

function NameCell({ row, currency }: { row: LineRow; currency: string | undefined }) {
  const { line } = row;
  const small: string[] = [];
  if (line.subtype !== undefined) small.push(lineKindLabel(line));
  if (line.parentId !== undefined) small.push(`Unterposition von ${line.parentId}`);
  if (line.description !== undefined) small.push(line.description);
  for (const attribute of line.attributes ?? []) small.push(attributeText(attribute));
  for (const note of line.notes ?? []) small.push(note);
  for (const adjustment of line.adjustments) {
    const kind = adjustment.charge ? "Zuschlag" : "Nachlass";
    const amount = formatCurrency(adjustment.amount, currency);
    small.push(
      adjustment.reason !== undefined
        ? `${kind}: ${amount} ${adjustment.reason}`
        : `${kind}: ${amount}`,
    );
  }
  return (
    <td style={{ paddingLeft: `${lineIndent(row)}px` }}>
      <strong>{line.name ?? "Ohne Bezeichnung"}</strong>
      {small.map((text, index) => (
        <SmallLine key={index}>{text}</SmallLine>
      ))}
    </td>
  );
}

function LineTableRow({ row, currency }: { row: LineRow; currency: string | undefined }) {
  const { line } = row;
  const showBase = line.baseQuantity !== undefined && line.baseQuantity !== "1";
  return (
    <tr className={`line-${lineKind(line)}`}>
      <td>{line.id ?? String(row.position)}</td>
      <NameCell row={row} currency={currency} />
      <td className="numeric">
        {line.quantity ?? "–"} {line.unit !== undefined && <small>{line.unit}</small>}
      </td>
      <td className="numeric">
        {formatCurrency(line.price, currency)}
        {showBase && (
          <SmallLine>{["je", line.baseQuantity, line.unit].filter(present).join(" ")}</SmallLine>
        )}
      </td>
      <TaxCell line={line} />
      <td className="numeric strong">{formatCurrency(line.net, currency)}</td>
    </tr>
  );
}

/** Every line of the invoice, sub-lines indented under their parents; drawn anew only for another invoice. */
export const LinesTable = memo(function LinesTable({ invoice }: { invoice: Invoice }) {
  const rows = useMemo(() => lineRows(invoice.lines), [invoice.lines]);
  return (
    <>
      <div className="table-scroll" tabIndex={0} role="region" aria-label="Rechnungspositionen">
        <table>
          <thead>
            <tr>
              <th scope="col">Pos.</th>
              <th scope="col">Bezeichnung</th>
              <th scope="col" className="numeric">
                Menge
              </th>
              <th scope="col" className="numeric">
                Einzelpreis
              </th>
              <th scope="col" className="numeric">
                USt.
              </th>
              <th scope="col" className="numeric">
                Netto
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row, index) => (
              <LineTableRow key={index} row={row} currency={invoice.currency} />
            ))}
          </tbody>
        </table>
      </div>
      {rows.length === 0 && (
        <p className="empty">Dieses Dokument enthält keine strukturierten Positionen.</p>
      )}
    </>
  );
});
