import { memo } from "react";
import { lineKind, type Line } from "../../engine/shared";
import { formatCurrency } from "./format";
import { lineKindLabel } from "./labels";
import { lineIndent, type LineRow } from "./lineRows";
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

export interface LineTableRowProps {
  row: LineRow;
  currency: string | undefined;
  /** 1-based row number for assistive technology, when not every row is in the page. */
  rowIndex?: number;
}

/** One line of the lines table; drawn anew only for another line (a long table moves its rows while scrolling). */
export const LineTableRow = memo(function LineTableRow({
  row,
  currency,
  rowIndex,
}: LineTableRowProps) {
  const { line } = row;
  const showBase = line.baseQuantity !== undefined && line.baseQuantity !== "1";
  return (
    <tr className={`line-${lineKind(line)}`} aria-rowindex={rowIndex}>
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
});
