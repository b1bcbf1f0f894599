/**
 * WebKit does not repeat a table's header group on printed pages: its table layout
 * paginates rows but never repeats the head section (Chromium and Gecko do), so the
 * stylesheet's `table-header-group` has no effect there. Before the print dialog
 * opens, the readable invoice is therefore copied for print with its lines table cut
 * into tables of one page each, every one with its own header row and starting on a
 * new page; the copy is removed once printing returns.
 */

import { allLineRows, PRINTING_COPY_CLASS } from "../display/printedLines";

/** A4 less the 12 mm margins of the print stylesheet, in CSS pixels. */
const PX_PER_MM = 96 / 25.4;
const PAGE_WIDTH = (210 - 24) * PX_PER_MM;
const PAGE_HEIGHT = (297 - 24) * PX_PER_MM;
/** Printed line boxes round a little differently from the measured ones. */
const PAGE_SHARE = 0.95;

/** The page's own style rules as text, with the print rules applying to every medium. */
function printRulesText(doc: Document): string {
  const out: string[] = [];
  for (const sheet of doc.styleSheets) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue; // not readable: nothing of ours
    }
    for (const rule of rules) {
      if (rule instanceof CSSMediaRule && rule.media.mediaText.trim() === "print") {
        out.push(`@media all {${[...rule.cssRules].map((inner) => inner.cssText).join("\n")}}`);
      } else if (!(rule instanceof CSSPageRule || rule instanceof CSSFontFaceRule)) {
        // Font files are named relative to the stylesheet, which the copy has not; the
        // paper's texts use the system fonts anyway.
        out.push(rule.cssText);
      }
    }
  }
  return out.join("\n");
}

interface Measured {
  /** From the paper's top to the lines table's top. */
  tableTop: number;
  head: number;
  rows: number[];
}

/** Lays a copy of the paper out as print would, one page wide, and measures its lines table. */
function measure(paper: Element): Measured | undefined {
  const frame = document.createElement("iframe");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  frame.style.cssText = `position:fixed;left:-20000px;top:0;border:0;visibility:hidden;width:${PAGE_WIDTH}px;height:${PAGE_HEIGHT}px`;
  document.body.append(frame);
  try {
    const doc = frame.contentDocument;
    if (doc === null) return undefined;
    const style = doc.createElement("style");
    style.textContent = printRulesText(document);
    doc.head.append(style);
    const theme = document.documentElement.getAttribute("data-theme");
    if (theme !== null) doc.documentElement.setAttribute("data-theme", theme);
    const copy = doc.importNode(paper, true);
    doc.body.append(copy);
    const table = copy.querySelector(".table-scroll table");
    const head = table?.querySelector("thead");
    if (!table || !head) return undefined;
    return {
      tableTop: table.getBoundingClientRect().top - copy.getBoundingClientRect().top,
      head: head.getBoundingClientRect().height,
      rows: [...table.querySelectorAll(":scope > tbody > tr")].map(
        (row) => row.getBoundingClientRect().height,
      ),
    };
  } finally {
    frame.remove();
  }
}

/**
 * Row counts per printed page: the first page holds what fits below the paper's
 * heading (0 when not even one row does); a row higher than a page stands alone.
 */
export function pageChunks(measured: Measured, pageHeight = PAGE_HEIGHT * PAGE_SHARE): number[] {
  const chunks: number[] = [];
  let count = 0;
  let used = measured.tableTop + measured.head;
  for (const height of measured.rows) {
    // A first row that does not fit below the heading moves the whole table on: 0 rows there.
    const first = chunks.length === 0 && count === 0 && measured.tableTop > 0;
    if ((count > 0 || first) && used + height > pageHeight) {
      chunks.push(count);
      count = 0;
      used = measured.head;
    }
    count++;
    used += height;
  }
  if (count > 0) chunks.push(count);
  return chunks;
}

const COPY_CLASS = "print-copy";
const ACTIVE_CLASS = PRINTING_COPY_CLASS;

/**
 * A copy of the paper whose lines table holds every row, for a table that has only the
 * rows near the visible part of the window in the page; undefined for any other paper.
 */
function withAllRows(paper: Element): Element | undefined {
  const table = paper.querySelector(".table-scroll table");
  const rows = table === null ? undefined : allLineRows(table);
  if (rows === undefined) return undefined;
  const copy = paper.cloneNode(true) as Element;
  copy.querySelector(".lines-sizer")?.remove();
  const copyTable = copy.querySelector(".table-scroll table")!;
  // Laid out as any table of the paper, not with the widths of the window.
  copyTable.removeAttribute("style");
  copyTable.removeAttribute("aria-rowcount");
  copyTable.querySelector(":scope > colgroup")?.remove();
  copyTable.querySelector(":scope > thead > tr")?.removeAttribute("aria-rowindex");
  copyTable.querySelector(":scope > tbody")!.replaceChildren(...rows);
  return copy;
}

/**
 * The paper with its lines table cut into one table per page; undefined when one table
 * fits. A detached paper is cut itself, the page's own is copied first.
 */
function chunkedCopy(paper: Element): Element | undefined {
  const measured = measure(paper);
  if (measured === undefined) return undefined;
  const chunks = pageChunks(measured);
  if (chunks.length < 2) return undefined;
  const copy = paper.isConnected ? (paper.cloneNode(true) as Element) : paper;
  const scroll = copy.querySelector(".table-scroll")!;
  const table = scroll.querySelector("table")!;
  const head = table.querySelector("thead")!;
  const body = table.querySelector("tbody")!;
  const rows = [...body.querySelectorAll(":scope > tr")];
  let start = 0;
  const parts = chunks.flatMap((count, index) => {
    if (count === 0) return [];
    const part = scroll.cloneNode(false) as Element;
    part.removeAttribute("tabindex");
    if (index > 0) part.classList.add("print-page-start");
    const pageTable = table.cloneNode(false) as Element;
    const pageBody = body.cloneNode(false) as Element;
    pageBody.append(...rows.slice(start, start + count));
    start += count;
    pageTable.append(head.cloneNode(true), pageBody);
    part.append(pageTable);
    return [part];
  });
  scroll.replaceWith(...parts);
  return copy;
}

/**
 * Prints the window; while the print dialog runs, a copy of the readable invoice with
 * a header row on every page stands in for the page itself.
 */
export function printWithRepeatedHeaders(print: () => void): void {
  const paper = document.querySelector("#root .invoice-paper");
  let copy: Element | undefined;
  if (paper !== null) {
    const full = withAllRows(paper);
    copy = full === undefined ? chunkedCopy(paper) : (chunkedCopy(full) ?? full);
  }
  if (copy === undefined) {
    print();
    return;
  }
  const holder = document.createElement("div");
  holder.className = COPY_CLASS;
  holder.setAttribute("aria-hidden", "true");
  holder.append(copy);
  document.body.append(holder);
  document.documentElement.classList.add(ACTIVE_CLASS);
  const remove = () => {
    holder.remove();
    document.documentElement.classList.remove(ACTIVE_CLASS);
  };
  try {
    print();
  } finally {
    remove();
  }
}
