// Cost of the safe XML reader against a bare xmldom parse of the same invoice text.
import { DOMParser } from "@xmldom/xmldom";
import { Limits } from "../src/engine/shared";
import { parseXmlSafely } from "../src/engine/worker";

const MiB = 1048576;
const RUNS = 9;
const WARM_UPS = 2;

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

function median(run: () => unknown): number {
  const times: number[] = [];
  for (let i = 0; i < WARM_UPS + RUNS; i++) {
    const start = performance.now();
    run();
    const elapsed = performance.now() - start;
    if (i >= WARM_UPS) times.push(elapsed);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)] ?? Number.NaN;
}

export async function run(): Promise<void> {
  for (const bytes of [Limits.xmlBytes, MiB]) {
    const text = invoice(bytes);
    // Both must build the same document; the safe reader must accept the text.
    const safeRoot = parseXmlSafely(text).documentElement?.localName;
    const bareRoot = new DOMParser().parseFromString(text, "application/xml").documentElement
      ?.localName;
    if (safeRoot !== "Invoice" || bareRoot !== "Invoice") throw new Error("invoice not read");

    const bare = median(() => new DOMParser().parseFromString(text, "application/xml"));
    const safe = median(() => parseXmlSafely(text));
    const size = `${(new TextEncoder().encode(text).length / MiB).toFixed(2)} MiB`;
    console.log(
      `${size}: bare xmldom ${bare.toFixed(1)} ms, parseXmlSafely ${safe.toFixed(1)} ms, ` +
        `ratio ${(safe / bare).toFixed(2)} (target at most 1.50; median of ${RUNS})`,
    );
  }
}
