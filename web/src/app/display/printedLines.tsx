import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { LineTableRow } from "./LineRow";
import type { LineRow } from "./lineRows";

/** On the page's root element while the print copy of the readable invoice stands in for it. */
export const PRINTING_COPY_CLASS = "printing-copy";

interface Lines {
  rows: readonly LineRow[];
  currency: string | undefined;
}

/** Lines tables that hold only some of their rows in the page, with all their rows. */
const windowed = new WeakMap<Element, Lines>();

export function registerWindowedTable(table: Element, lines: Lines): () => void {
  windowed.set(table, lines);
  return () => {
    if (windowed.get(table) === lines) windowed.delete(table);
  };
}

/**
 * Every row of a lines table that holds only some of them in the page, drawn apart from
 * the page for a printed copy; undefined for a table that holds all its rows.
 */
export function allLineRows(table: Element): HTMLTableRowElement[] | undefined {
  const lines = windowed.get(table);
  if (lines === undefined) return undefined;
  const body = table.ownerDocument.createElement("tbody");
  const root = createRoot(body);
  flushSync(() =>
    root.render(
      lines.rows.map((row, index) => (
        <LineTableRow key={index} row={row} currency={lines.currency} />
      )),
    ),
  );
  // The root takes its rows along when it is unmounted.
  const copy = body.cloneNode(true) as HTMLTableSectionElement;
  root.unmount();
  return [...copy.rows];
}
