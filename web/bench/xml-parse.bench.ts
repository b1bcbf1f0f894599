// Cost of the safe XML reader against a bare xmldom parse of the same invoice text.
import { readFileSync } from "node:fs";
import { DOMParser } from "@xmldom/xmldom";
import { Limits } from "../src/engine/shared";
import { decodeXmlBytes, parseXmlSafely } from "../src/engine/worker";
import { corpusDir, hasCorpus } from "../src/engine/testing/corpus-lookup";

const MiB = 1048576;
const RUNS = 9;
const WARM_UPS = 2;
const TARGET = 1.2;

// Attachment-heavy corpus invoices: a UBL with an embedded PDF, its CII twin (with
// comments) and the largest invoice of the corpus (3 MiB, mostly Base64).
const CORPUS_FILES = [
  "zugferd-corpus/XML-Rechnung/UBL/XRECHNUNG_Elektron.ubl.xml",
  "zugferd-corpus/XML-Rechnung/CII/XRECHNUNG_Elektron.cii.xml",
  "en16931/ubl-examples/FT G2G_TD01 con Allegato, Bonifico e Split Payment.xml",
];

function invoiceLine(n: number): string {
  const text = `Leistung ${n}: Wartung und Prüfung der Anlage nach Vertrag, Übergabe mit Protokoll. `;
  return `
    <cac:InvoiceLine>
      <cbc:ID>${n}</cbc:ID>
      <cbc:Note>${text.repeat(3)}</cbc:Note>
      <cbc:InvoicedQuantity unitCode="H87">${(n % 17) + 1}</cbc:InvoicedQuantity>
      <cbc:LineExtensionAmount currencyID="EUR">${(n * 13.37).toFixed(2)}</cbc:LineExtensionAmount>
      <cac:Item>
        <cbc:Description>${text.repeat(6)}</cbc:Description>
        <cbc:Name>Artikel &amp; Dienst ${n}</cbc:Name>
        <cac:ClassifiedTaxCategory>
          <cbc:ID>S</cbc:ID>
          <cbc:Percent>19</cbc:Percent>
          <cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>
        </cac:ClassifiedTaxCategory>
      </cac:Item>
      <cac:Price><cbc:PriceAmount currencyID="EUR">${(n * 1.11).toFixed(2)}</cbc:PriceAmount></cac:Price>
    </cac:InvoiceLine>`;
}

/** A UBL invoice of exactly `bytes` UTF-8 bytes: lines, then an embedded PDF filling the rest. */
function invoice(bytes: number): string {
  const head = `<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
    xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
    xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
  <cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0</cbc:CustomizationID>
  <cbc:ID>RE-2024-0001</cbc:ID>
  <cbc:IssueDate>2024-05-02</cbc:IssueDate>
  <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
  <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
  <cac:AdditionalDocumentReference>
    <cbc:ID>Anlage 1</cbc:ID>
    <cac:Attachment>
      <cbc:EmbeddedDocumentBinaryObject mimeCode="application/pdf" filename="anlage.pdf">`;
  const middle = `</cbc:EmbeddedDocumentBinaryObject>
    </cac:Attachment>
  </cac:AdditionalDocumentReference>`;
  const lineCount = Math.floor(bytes / (4 * 1024));
  const lines = Array.from({ length: lineCount }, (_, i) => invoiceLine(i + 1)).join("");
  const tail = `
  <cac:LegalMonetaryTotal>
    <cbc:PayableAmount currencyID="EUR">1000.00</cbc:PayableAmount>
  </cac:LegalMonetaryTotal>
</Invoice>
`;
  const fixed = new TextEncoder().encode(head + middle + lines + tail).length;
  if (fixed > bytes) throw new Error("invoice lines alone exceed the size");
  const base64 = "JVBERi0xLjcKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFI+PgpzdHJlYW0K";
  const attachment = base64
    .repeat(Math.ceil((bytes - fixed) / base64.length))
    .slice(0, bytes - fixed);
  return head + attachment + middle + lines + tail;
}

/**
 * Median times of both, taken in turns so that a busy machine slows both alike; the
 * first turns warm up and are not counted.
 */
function medians(bare: () => unknown, safe: () => unknown, runs: number): [number, number] {
  const bareTimes: number[] = [];
  const safeTimes: number[] = [];
  const timed = (run: () => unknown) => {
    const start = performance.now();
    run();
    return performance.now() - start;
  };
  for (let i = 0; i < WARM_UPS + runs; i++) {
    const [b, s] = [timed(bare), timed(safe)];
    if (i < WARM_UPS) continue;
    bareTimes.push(b);
    safeTimes.push(s);
  }
  const middle = (list: number[]) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)]!;
  return [middle(bareTimes), middle(safeTimes)];
}

/** Both must build a document of the same root; then the median times and their ratio. */
function compare(label: string, text: string): void {
  const safeRoot = parseXmlSafely(text).documentElement?.localName;
  const bareRoot = new DOMParser().parseFromString(text, "application/xml").documentElement
    ?.localName;
  if (safeRoot === undefined || safeRoot !== bareRoot) throw new Error(`${label}: not read`);

  // Small files take a few milliseconds each: more turns keep the median steady.
  const runs = text.length > 4 * MiB ? RUNS : RUNS * 5;
  const [bare, safe] = medians(
    () => new DOMParser().parseFromString(text, "application/xml"),
    () => parseXmlSafely(text),
    runs,
  );
  const size = `${(new TextEncoder().encode(text).length / MiB).toFixed(2)} MiB`;
  console.log(
    `${label} (${size}): bare xmldom ${bare.toFixed(1)} ms, parseXmlSafely ${safe.toFixed(1)} ms, ` +
      `ratio ${(safe / bare).toFixed(2)} (target at most ${TARGET.toFixed(2)}; median of ${runs})`,
  );
}

export async function run(): Promise<void> {
  for (const bytes of [Limits.xmlBytes, MiB]) compare("generated UBL", invoice(bytes));
  if (!hasCorpus) {
    console.log("corpus files: skipped, the shared test corpus was not found");
    return;
  }
  for (const path of CORPUS_FILES) {
    const text = decodeXmlBytes(new Uint8Array(readFileSync(corpusDir + path)));
    compare(path.slice(path.lastIndexOf("/") + 1), text);
  }
}
