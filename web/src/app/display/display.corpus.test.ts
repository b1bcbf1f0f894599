import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { expect, it } from "vitest";
import { parseInvoice, initialReport } from "../../engine/worker";
import { flattenLines, type Invoice } from "../../engine/shared";
import { corpusDir, describeCorpus } from "../../engine/testing/corpus";
import { linesCsv } from "../exports/csv";
import { downloadBlob } from "../exports/download";
import { XML_MIME, xmlDownloadText } from "../exports/files";
import { escapeHtml, reportHtml } from "../exports/html";
import { invoiceJson } from "../exports/json";
import { importedDocument } from "./fixtures";
import { InvoicePaper } from "./InvoicePaper";

function xmlFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === "reports" ? [] : xmlFiles(path);
    return entry.name.endsWith(".xml") ? [path] : [];
  });
}

function readable(path: string): Invoice | undefined {
  try {
    return parseInvoice(new Uint8Array(readFileSync(path)));
  } catch {
    return undefined; // refused files are the import's concern, not the display's
  }
}

describeCorpus("every readable invoice of the corpus", () => {
  const invoices = xmlFiles(corpusDir)
    .map((path) => [relative(corpusDir, path), readable(path)] as const)
    .filter((entry): entry is readonly [string, Invoice] => entry[1] !== undefined);

  it("is a large enough table", () => {
    expect(invoices.length).toBeGreaterThan(150);
  });

  it.each(invoices)("%s renders and exports", (_path, invoice) => {
    const markup = renderToStaticMarkup(createElement(InvoicePaper, { invoice, copy: () => {} }));
    expect(markup).toContain(`<h2>${escapeHtml(invoice.id ?? "Ohne Rechnungsnummer")}</h2>`);
    const lineCount = flattenLines(invoice.lines).length;
    expect(markup.match(/<tr class="line-/g)?.length ?? 0).toBe(lineCount);
    expect(linesCsv(invoice).split("\r\n")).toHaveLength(lineCount + 2);
    const json = JSON.parse(invoiceJson(invoice)) as Record<string, unknown>;
    expect(json.xml).toBeUndefined();
    expect(json.fields).toHaveLength(invoice.fields.length);
    const html = reportHtml(importedDocument({ invoice, report: initialReport(invoice) }));
    expect(html).toContain(`Rechnung: ${escapeHtml(invoice.id)}<br>`);
  });
});

describeCorpus("named corpus invoices", () => {
  const read = (path: string) => parseInvoice(new Uint8Array(readFileSync(join(corpusDir, path))));
  const paper = (invoice: Invoice) =>
    renderToStaticMarkup(createElement(InvoicePaper, { invoice, copy: () => {} }));

  it("indents UBL sub-invoice lines by their nesting", () => {
    const markup = paper(
      read("xrechnung-testsuite/business-cases/extension/04.01a-INVOICE_ubl.xml"),
    );
    const indents = [...markup.matchAll(/<td style="padding-left:(\d+)px"><strong>([^<]*)/g)]
      .slice(0, 4)
      .map((match) => [match[1], match[2]]);
    expect(indents).toEqual([
      ["16", "Sanitär und Zubehör"],
      ["32", "Demontage Sanitär"],
      ["48", "Demontage TW-Rohrleitung DN 12-25"],
      ["48", "Demontage SML DN 100"],
    ]);
  });

  it("heads a UBL credit note as Gutschrift", () => {
    const markup = paper(read("en16931/ubl-testfiles/CreditNote-Max_content.xml"));
    expect(markup).toContain('<span class="eyebrow">Gutschrift</span><h2>2018210</h2>');
  });

  it("shows the allowances and charges of a CII invoice through its totals", () => {
    const markup = paper(read("zugferd-corpus/XML-Rechnung/CII/EN16931_Rabatte.cii.xml"));
    expect(markup).toContain("<dt>Nachlässe</dt><dd>14,73\u00a0€</dd>");
    expect(markup).toContain("<dt>Zuschläge</dt><dd>5,80\u00a0€</dd>");
    expect(markup).toContain("<dt>Vorauszahlungen</dt><dd>50,00\u00a0€</dd>");
    expect(markup).toContain(
      '<div class="total-due"><dt>Offener Zahlbetrag</dt><dd>165,07\u00a0€</dd>',
    );
  });
});

describeCorpus("the XML download of an invoice read from UTF-16", () => {
  it("declares the UTF-8 it is written in and reads back to the same invoice", async () => {
    const text = readFileSync(
      join(corpusDir, "zugferd-corpus/XML-Rechnung/CII/EN16931_Einfach.cii.xml"),
      "utf8",
    ).replace(/^<\?xml[^?]*\?>/, '<?xml version="1.0" encoding="UTF-16"?>');
    const utf16 = new Uint8Array(2 + text.length * 2);
    utf16.set([0xff, 0xfe]);
    for (let i = 0; i < text.length; i++) {
      utf16[2 + 2 * i] = text.charCodeAt(i) & 0xff;
      utf16[3 + 2 * i] = text.charCodeAt(i) >> 8;
    }
    const invoice = parseInvoice(utf16);
    const saved = new Uint8Array(
      await downloadBlob(xmlDownloadText(invoice.xml), XML_MIME).arrayBuffer(),
    );
    expect([...saved.slice(0, 5)]).toEqual([0x3c, 0x3f, 0x78, 0x6d, 0x6c]); // "<?xml", no BOM
    expect(new TextDecoder().decode(saved.slice(0, 39))).toBe(
      '<?xml version="1.0" encoding="UTF-8"?>\n',
    );
    const again = parseInvoice(saved);
    expect(again.id).toBe(invoice.id);
    expect(again.seller.name).toBe(invoice.seller.name);
  });
});
