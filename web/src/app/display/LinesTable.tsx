import { memo, useMemo } from "react";
import type { Invoice } from "../../engine/shared";
import { LineTableRow } from "./LineRow";
import { lineRows } from "./lineRows";
import { WINDOWED_FROM } from "./lineWindow";
import { LinesHead, WindowedLines } from "./WindowedLines";

/** A new windowed table for other rows, so that nothing measured for the last ones stays. */
const rowSets = new WeakMap<object, number>();
let rowSetCount = 0;
function rowSetKey(rows: object): number {
  let key = rowSets.get(rows);
  if (key === undefined) {
    key = ++rowSetCount;
    rowSets.set(rows, key);
  }
  return key;
}

/** Every line of the invoice, sub-lines indented under their parents; drawn anew only for another invoice. */
export const LinesTable = memo(function LinesTable({ invoice }: { invoice: Invoice }) {
  const rows = useMemo(() => lineRows(invoice.lines), [invoice.lines]);
  if (rows.length > WINDOWED_FROM)
    return <WindowedLines key={rowSetKey(rows)} rows={rows} currency={invoice.currency} />;
  return (
    <>
      <div className="table-scroll" tabIndex={0} role="region" aria-label="Rechnungspositionen">
        <table>
          <LinesHead />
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
