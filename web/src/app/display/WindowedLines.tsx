import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { LineTableRow } from "./LineRow";
import type { LineRow } from "./lineRows";
import { covers, RowHeights, rowTextLines, widthSamples, type RowRange } from "./lineWindow";
import { PRINTING_COPY_CLASS, registerWindowedTable } from "./printedLines";

/** Rows must reach this far beyond the visible part of the window ... */
const NEAR_PX = 400;
/** ... and when they do not, the rows this far beyond it are drawn. */
const FAR_PX = 1200;

/** The lines table's header row; `rowIndex` when the table holds only some of its rows. */
export function LinesHead({ rowIndex }: { rowIndex?: number }) {
  return (
    <thead>
      <tr aria-rowindex={rowIndex}>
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
  );
}

/** Stands in for the rows above or below the drawn ones; not part of the table for assistive technology. */
function Spacer({ height }: { height: number }) {
  return (
    <tr aria-hidden="true" className="lines-spacer">
      <td colSpan={6} style={{ height: `${height}px`, padding: 0, border: 0 }} />
    </tr>
  );
}

/** Index of a drawn row (0-based), from its row number; -1 for a spacer. */
function rowNumber(row: HTMLTableRowElement): number {
  const index = row.getAttribute("aria-rowindex");
  return index === null ? -1 : Number(index) - 2;
}

function scrollerOf(element: Element): Element {
  for (let up = element.parentElement; up !== null; up = up.parentElement) {
    const { overflowY } = getComputedStyle(up);
    if ((overflowY === "auto" || overflowY === "scroll") && up.scrollHeight > up.clientHeight) {
      return up;
    }
  }
  return document.scrollingElement ?? document.documentElement;
}

/** Whether the window is scrolled as far down as it goes (false where it does not scroll). */
function atEnd(scroller: Element): boolean {
  const { scrollTop, clientHeight, scrollHeight } = scroller;
  return scrollHeight > clientHeight && scrollTop + clientHeight >= scrollHeight - 1;
}

/** Whether the End key belongs to the element itself (a text field moves its caret). */
function editable(element: Element): boolean {
  return (
    element.closest("input, textarea, select") !== null ||
    (element instanceof HTMLElement && element.isContentEditable)
  );
}

interface Anchor {
  index: number;
  top: number;
}

/** The first drawn row that reaches into the window, with where it stands. */
function firstVisible(body: HTMLTableSectionElement): Anchor | undefined {
  for (const row of body.rows) {
    const index = rowNumber(row);
    if (index < 0) continue;
    const box = row.getBoundingClientRect();
    if (box.bottom > 0) return { index, top: box.top };
  }
  return undefined;
}

/**
 * A lines table of many rows: only the rows in and near the visible part of the window
 * are in the page, the others are spacers of their (measured or estimated) height. The
 * columns keep the widths that the rows with the longest texts give them, so they do not
 * move while scrolling. For printing, every row is drawn: while the browser prints the
 * page, and from the data for the print copy.
 */
export function WindowedLines({
  rows,
  currency,
}: {
  rows: LineRow[];
  currency: string | undefined;
}) {
  const heights = useMemo(() => new RowHeights(rows.map(rowTextLines)), [rows]);
  const samples = useMemo(() => widthSamples(rows), [rows]);
  const scroll = useRef<HTMLDivElement>(null);
  const table = useRef<HTMLTableElement>(null);
  const body = useRef<HTMLTableSectionElement>(null);
  const [range, setRange] = useState<RowRange>(() =>
    heights.rangeAt(0, window.innerHeight + FAR_PX),
  );
  // The range as last set, for the scroll listener.
  const shownRange = useRef(range);
  // Column widths; undefined while the sample rows are laid out to find them, empty
  // while the table is not laid out (a hidden tab).
  const [widths, setWidths] = useState<number[] | undefined>(undefined);
  const [printing, setPrinting] = useState(false);
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const anchor = useRef<Anchor | undefined>(undefined);
  // Whether the window stood at the page's end: it stays there, whatever rows change.
  const heldAtEnd = useRef(false);

  useLayoutEffect(
    () => registerWindowedTable(table.current!, { rows, currency }),
    [rows, currency],
  );

  useLayoutEffect(() => {
    if (widths !== undefined) return;
    const cells = scroll.current!.querySelectorAll(".lines-sizer th");
    const measured = [...cells].map((cell) => cell.getBoundingClientRect().width);
    setWidths(measured.length === 6 && measured.every((width) => width > 0) ? measured : []);
  }, [widths]);

  useEffect(() => {
    const element = scroll.current!;
    if (typeof ResizeObserver === "undefined") return;
    let width = element.clientWidth;
    const observer = new ResizeObserver(() => {
      if (element.clientWidth === width) return;
      width = element.clientWidth;
      setWidths(undefined);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // Follows the window: draws other rows once the drawn ones no longer reach far enough.
  useEffect(() => {
    if (printing) return;
    const follow = (sync: boolean) => {
      const element = body.current;
      if (element === null) return;
      const top = element.getBoundingClientRect().top;
      const viewTop = -top;
      const viewBottom = window.innerHeight - top;
      if (covers(shownRange.current, heights.rangeAt(viewTop - NEAR_PX, viewBottom + NEAR_PX))) {
        return;
      }
      anchor.current = firstVisible(element);
      heldAtEnd.current = atEnd(scrollerOf(element));
      const next = heights.rangeAt(viewTop - FAR_PX, viewBottom + FAR_PX);
      shownRange.current = next;
      // Drawn before the browser paints this scroll position.
      if (sync) flushSync(() => setRange(next));
      else setRange(next);
    };
    const onChange = () => follow(true);
    follow(false);
    document.addEventListener("scroll", onChange, { capture: true, passive: true });
    window.addEventListener("resize", onChange);
    return () => {
      document.removeEventListener("scroll", onChange, { capture: true });
      window.removeEventListener("resize", onChange);
    };
  }, [heights, printing]);

  // End shows the last line. The browser's own smooth scroll aims at the end as it was
  // when the key was pressed, short of it once the rows on the way turn out taller.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const element = body.current;
      if (event.key !== "End" || event.defaultPrevented || element === null) return;
      if (event.altKey || event.metaKey || event.shiftKey) return;
      const target = event.target instanceof Element ? event.target : document.documentElement;
      const scroller = scrollerOf(element);
      // Not for a text field, nor for a list that scrolls on its own.
      if (editable(target) || scrollerOf(target) !== scroller) return;
      event.preventDefault();
      scroller.scrollTo({ top: scroller.scrollHeight, behavior: "instant" });
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  // The browser's own printing of the page gets every row.
  useEffect(() => {
    const before = () => {
      if (!document.documentElement.classList.contains(PRINTING_COPY_CLASS)) {
        flushSync(() => setPrinting(true));
      }
    };
    const after = () => setPrinting(false);
    window.addEventListener("beforeprint", before);
    window.addEventListener("afterprint", after);
    return () => {
      window.removeEventListener("beforeprint", before);
      window.removeEventListener("afterprint", after);
    };
  }, []);

  // Measures the drawn rows; keeps the row at the top of the window where it was when
  // rows above it were drawn or measured anew.
  useLayoutEffect(() => {
    const element = body.current;
    // Not while the sample rows decide the widths: the rows are laid out otherwise then.
    if (element === null || printing || widths === undefined) return;
    const held = anchor.current;
    const end = heldAtEnd.current;
    anchor.current = undefined;
    heldAtEnd.current = false;
    const scroller = scrollerOf(element);
    if (end) {
      scroller.scrollTo({ top: scroller.scrollHeight, behavior: "instant" });
    } else if (held !== undefined) {
      const row = [...element.rows].find((candidate) => rowNumber(candidate) === held.index);
      const moved = row === undefined ? 0 : row.getBoundingClientRect().top - held.top;
      // Instantly: the page scrolls smoothly otherwise.
      if (Math.abs(moved) >= 0.5) scroller.scrollBy({ top: moved, behavior: "instant" });
    }
    const before = firstVisible(element);
    const beforeAtEnd = atEnd(scroller);
    let changed = false;
    for (const row of element.rows) {
      const index = rowNumber(row);
      if (index >= 0)
        changed = heights.measure(index, row.getBoundingClientRect().height) || changed;
    }
    if (changed) {
      anchor.current = before;
      heldAtEnd.current = beforeAtEnd;
      redraw();
    }
  });

  const shown = printing ? { start: 0, end: rows.length } : range;
  const fixed = !printing && widths !== undefined && widths.length === 6;
  return (
    <div
      className="table-scroll"
      ref={scroll}
      tabIndex={0}
      role="region"
      aria-label="Rechnungspositionen"
      style={{ overflowAnchor: "none" }}
    >
      <table
        ref={table}
        aria-rowcount={rows.length + 1}
        style={fixed ? { tableLayout: "fixed" } : undefined}
      >
        {fixed && (
          <colgroup>
            {widths.map((width, index) => (
              <col key={index} style={{ width: `${width}px` }} />
            ))}
          </colgroup>
        )}
        <LinesHead rowIndex={1} />
        <tbody ref={body}>
          {shown.start > 0 && <Spacer height={heights.offset(shown.start)} />}
          {rows.slice(shown.start, shown.end).map((row, offset) => (
            <LineTableRow
              key={shown.start + offset}
              row={row}
              currency={currency}
              rowIndex={shown.start + offset + 2}
            />
          ))}
          {shown.end < rows.length && (
            <Spacer height={heights.total() - heights.offset(shown.end)} />
          )}
        </tbody>
      </table>
      {widths === undefined && (
        <div
          className="lines-sizer"
          aria-hidden="true"
          style={{ height: 0, overflow: "hidden", visibility: "hidden" }}
        >
          <table>
            <LinesHead />
            <tbody>
              {samples.map((index) => (
                <LineTableRow key={index} row={rows[index]!} currency={currency} />
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
