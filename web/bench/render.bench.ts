// Render time of the readable invoice and the lines tab for the largest invoice the
// limits admit: 10,000 lines, each referring to the one before (the longest
// parent-reference walks), with descriptions, attributes, notes and allowances.
import { createElement } from "react";
import { renderToString } from "react-dom/server";
import { Limits, type Line } from "../src/engine/shared";
import { adjustment, invoice, line, party, tax } from "../src/app/display/fixtures";
import { InvoicePaper } from "../src/app/display/InvoicePaper";
import { LinesTab } from "../src/app/display/TabViews";

function largestInvoice() {
  const lines: Line[] = [];
  for (let i = 0; i < Limits.lines / 2; i++) {
    const id = String(2 * i + 1);
    const child = line({
      id: `${id}.1`,
      parentId: id,
      subtype: "DETAIL",
      name: `Unterposition ${id}`,
      quantity: "1",
      unit: "C62",
      price: "0.50",
      net: "0.50",
      taxes: [tax({ category: "S", rate: "19" })],
    });
    lines.push(
      line({
        id,
        parentId: i > 0 ? String(2 * i - 1) : undefined,
        subtype: "GROUP",
        name: `Position ${id} mit einer längeren Bezeichnung`,
        description: "Beschreibung der Leistung über mehrere Wörter hinweg",
        attributes: [
          { name: "Farbe", code: undefined, value: "blau", measure: undefined, unit: undefined },
          { name: undefined, code: "LEN", value: undefined, measure: "12.5", unit: "MMT" },
        ],
        notes: ["Hinweis zur Position"],
        adjustments: [adjustment({ amount: "1.25", reason: "Rabatt" })],
        quantity: "12.500",
        unit: "H87",
        price: "1234.5678",
        baseQuantity: "10",
        net: "15432.10",
        taxes: [tax({ category: "S", rate: "19", dueDateTypeCode: "5" })],
        children: [child],
      }),
    );
  }
  return invoice({
    id: "R-GROSS",
    seller: party({ name: "Lieferant GmbH", street: "Hauptstr. 1", city: "Berlin" }),
    buyer: party({ name: "Kunde AG", city: "Köln" }),
    lines,
    taxes: [tax({ category: "S", rate: "19", amount: "1000" })],
  });
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function time(render: () => string): { ms: number; bytes: number } {
  const runs: number[] = [];
  let bytes = 0;
  for (let i = 0; i < 5; i++) {
    const start = performance.now();
    bytes = render().length;
    runs.push(performance.now() - start);
  }
  return { ms: median(runs), bytes };
}

export async function run(): Promise<void> {
  const inv = largestInvoice();
  renderToString(createElement(InvoicePaper, { invoice: inv, copy: () => {} })); // warm-up
  const paper = time(() =>
    renderToString(createElement(InvoicePaper, { invoice: inv, copy: () => {} })),
  );
  const compact = time(() =>
    renderToString(createElement(InvoicePaper, { invoice: inv, compact: true, copy: () => {} })),
  );
  const tab = time(() => renderToString(createElement(LinesTab, { invoice: inv })));
  console.log(`lines: ${Limits.lines} (react-dom/server renderToString, median of 5)`);
  console.log(`InvoicePaper: ${paper.ms.toFixed(1)} ms, ${paper.bytes} characters of markup`);
  console.log(`InvoicePaper compact: ${compact.ms.toFixed(2)} ms`);
  console.log(`lines tab: ${tab.ms.toFixed(1)} ms, ${tab.bytes} characters of markup`);
}
