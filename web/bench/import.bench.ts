// Cost of the whole import (decode, parse, map, checks, report) against a bare xmldom
// parse of the same text: a generated UBL invoice at the limits, an 8 MiB CII invoice
// and the largest files of the shared corpus.
import { readFileSync, statSync } from "node:fs";
import { DOMParser } from "@xmldom/xmldom";
import { importFile, type ExtractionSource, decodeXmlBytes } from "../src/engine/worker";
import { isPdf, Limits, flattenLines } from "../src/engine/shared";
import { corpusEntries, requireCorpus } from "../src/engine/testing/corpus-lookup";
import { nodeExtractPdf } from "../scripts/corpus";

const MiB = 1048576;
const BLOCKS = 3;
const RUNS = 5;
const TARGET = 1.5;
const encoder = new TextEncoder();

const UBL_HEAD = `<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
    xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
    xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
  <cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0</cbc:CustomizationID>
  <cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>
  <cbc:ID>RE-2026-4000</cbc:ID>
  <cbc:IssueDate>2026-03-02</cbc:IssueDate>
  <cbc:DueDate>2026-04-01</cbc:DueDate>
  <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
  <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
  <cbc:BuyerReference>04011000-12345-34</cbc:BuyerReference>
  <cac:AccountingSupplierParty><cac:Party>
    <cac:PostalAddress><cbc:StreetName>Werkstraße 1</cbc:StreetName><cbc:CityName>Berlin</cbc:CityName><cbc:PostalZone>10115</cbc:PostalZone><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
    <cac:PartyTaxScheme><cbc:CompanyID>DE123456789</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
    <cac:PartyLegalEntity><cbc:RegistrationName>Lieferant GmbH</cbc:RegistrationName></cac:PartyLegalEntity>
  </cac:Party></cac:AccountingSupplierParty>
  <cac:AccountingCustomerParty><cac:Party>
    <cac:PostalAddress><cbc:CityName>Hamburg</cbc:CityName><cbc:PostalZone>20095</cbc:PostalZone><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
    <cac:PartyLegalEntity><cbc:RegistrationName>Kunde AG</cbc:RegistrationName></cac:PartyLegalEntity>
  </cac:Party></cac:AccountingCustomerParty>
  <cac:PaymentMeans><cbc:PaymentMeansCode>58</cbc:PaymentMeansCode><cac:PayeeFinancialAccount><cbc:ID>DE89370400440532013000</cbc:ID></cac:PayeeFinancialAccount></cac:PaymentMeans>`;

const cents = (value: number) =>
  `${Math.floor(value / 100)}.${String(value % 100).padStart(2, "0")}`;

/** A consistent UBL invoice of `count` lines at 19 %. */
function ublInvoice(count: number): string {
  const parts = [UBL_HEAD];
  let net = 0;
  for (let n = 1; n <= count; n++) {
    const quantity = (n % 9) + 1;
    const price = 1000 + ((n * 37) % 9000);
    net += quantity * price;
    parts.push(
      `\n  <cac:InvoiceLine><cbc:ID>${n}</cbc:ID><cbc:InvoicedQuantity unitCode="H87">${quantity}</cbc:InvoicedQuantity>` +
        `<cbc:LineExtensionAmount currencyID="EUR">${cents(quantity * price)}</cbc:LineExtensionAmount>` +
        `<cac:Item><cbc:Description>Wartung der Anlage ${n} nach Vertrag</cbc:Description><cbc:Name>Leistung ${n}</cbc:Name>` +
        `<cac:SellersItemIdentification><cbc:ID>A-${n}</cbc:ID></cac:SellersItemIdentification>` +
        `<cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory></cac:Item>` +
        `<cac:Price><cbc:PriceAmount currencyID="EUR">${cents(price)}</cbc:PriceAmount></cac:Price></cac:InvoiceLine>`,
    );
  }
  const tax = Math.round((net * 19) / 100);
  parts.splice(
    1,
    0,
    `\n  <cac:TaxTotal><cbc:TaxAmount currencyID="EUR">${cents(tax)}</cbc:TaxAmount><cac:TaxSubtotal>` +
      `<cbc:TaxableAmount currencyID="EUR">${cents(net)}</cbc:TaxableAmount><cbc:TaxAmount currencyID="EUR">${cents(tax)}</cbc:TaxAmount>` +
      `<cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal>` +
      `\n  <cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID="EUR">${cents(net)}</cbc:LineExtensionAmount>` +
      `<cbc:TaxExclusiveAmount currencyID="EUR">${cents(net)}</cbc:TaxExclusiveAmount><cbc:TaxInclusiveAmount currencyID="EUR">${cents(net + tax)}</cbc:TaxInclusiveAmount>` +
      `<cbc:PayableAmount currencyID="EUR">${cents(net + tax)}</cbc:PayableAmount></cac:LegalMonetaryTotal>`,
  );
  // Lines follow the totals in UBL.
  return `${parts.join("")}\n</Invoice>\n`;
}

const CII_HEAD = `<?xml version="1.0" encoding="UTF-8"?>
<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"
    xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"
    xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">
  <rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>urn:cen.eu:en16931:2017</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>
  <rsm:ExchangedDocument><ram:ID>RE-2026-8M</ram:ID><ram:TypeCode>380</ram:TypeCode><ram:IssueDateTime><udt:DateTimeString format="102">20260302</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument>
  <rsm:SupplyChainTradeTransaction>`;

/**
 * A consistent CII invoice of exactly `bytes` bytes: `count` lines, an embedded PDF of
 * `base64` characters and indentation filling the rest.
 */
function ciiInvoice(bytes: number, count: number, base64Length: number): string {
  const lines: string[] = [];
  let net = 0;
  for (let n = 1; n <= count; n++) {
    const quantity = (n % 9) + 1;
    const price = 1000 + ((n * 37) % 9000);
    net += quantity * price;
    lines.push(`
    <ram:IncludedSupplyChainTradeLineItem>
      <ram:AssociatedDocumentLineDocument><ram:LineID>${n}</ram:LineID></ram:AssociatedDocumentLineDocument>
      <ram:SpecifiedTradeProduct><ram:SellerAssignedID>A-${n}</ram:SellerAssignedID><ram:Name>Leistung ${n}</ram:Name><ram:Description>Wartung der Anlage ${n} nach Vertrag, Übergabe mit Protokoll</ram:Description></ram:SpecifiedTradeProduct>
      <ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice><ram:ChargeAmount>${cents(price)}</ram:ChargeAmount></ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement>
      <ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode="H87">${quantity}</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery>
      <ram:SpecifiedLineTradeSettlement>
        <ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>
        <ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>${cents(quantity * price)}</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>
      </ram:SpecifiedLineTradeSettlement>
    </ram:IncludedSupplyChainTradeLineItem>`);
  }
  const tax = Math.round((net * 19) / 100);
  const agreementHead = `
    <ram:ApplicableHeaderTradeAgreement>
      <ram:BuyerReference>04011000-12345-34</ram:BuyerReference>
      <ram:SellerTradeParty><ram:Name>Lieferant GmbH</ram:Name><ram:PostalTradeAddress><ram:PostcodeCode>10115</ram:PostcodeCode><ram:CityName>Berlin</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress><ram:SpecifiedTaxRegistration><ram:ID schemeID="VA">DE123456789</ram:ID></ram:SpecifiedTaxRegistration></ram:SellerTradeParty>
      <ram:BuyerTradeParty><ram:Name>Kunde AG</ram:Name><ram:PostalTradeAddress><ram:PostcodeCode>20095</ram:PostcodeCode><ram:CityName>Hamburg</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress></ram:BuyerTradeParty>
      <ram:AdditionalReferencedDocument><ram:IssuerAssignedID>Anlage 1</ram:IssuerAssignedID><ram:TypeCode>916</ram:TypeCode>
        <ram:AttachmentBinaryObject mimeCode="application/pdf" filename="anlage.pdf">`;
  const tail = `</ram:AttachmentBinaryObject></ram:AdditionalReferencedDocument>
    </ram:ApplicableHeaderTradeAgreement>
    <ram:ApplicableHeaderTradeDelivery/>
    <ram:ApplicableHeaderTradeSettlement>
      <ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>
      <ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode><ram:PayeePartyCreditorFinancialAccount><ram:IBANID>DE89370400440532013000</ram:IBANID></ram:PayeePartyCreditorFinancialAccount></ram:SpecifiedTradeSettlementPaymentMeans>
      <ram:ApplicableTradeTax><ram:CalculatedAmount>${cents(tax)}</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode><ram:BasisAmount>${cents(net)}</ram:BasisAmount><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>
      <ram:SpecifiedTradePaymentTerms><ram:DueDateDateTime><udt:DateTimeString format="102">20260401</udt:DateTimeString></ram:DueDateDateTime></ram:SpecifiedTradePaymentTerms>
      <ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:LineTotalAmount>${cents(net)}</ram:LineTotalAmount><ram:TaxBasisTotalAmount>${cents(net)}</ram:TaxBasisTotalAmount><ram:TaxTotalAmount currencyID="EUR">${cents(tax)}</ram:TaxTotalAmount><ram:GrandTotalAmount>${cents(net + tax)}</ram:GrandTotalAmount><ram:DuePayableAmount>${cents(net + tax)}</ram:DuePayableAmount></ram:SpecifiedTradeSettlementHeaderMonetarySummation>
    </ram:ApplicableHeaderTradeSettlement>
  </rsm:SupplyChainTradeTransaction>
</rsm:CrossIndustryInvoice>
`;
  const pdf = new Uint8Array((Math.floor(base64Length / 4) * 4 * 3) / 4);
  pdf.set(encoder.encode("%PDF-1.7\n"));
  for (let i = 9; i < pdf.length; i++) pdf[i] = (i * 7919) & 0xff;
  const body =
    CII_HEAD + lines.join("") + agreementHead + Buffer.from(pdf).toString("base64") + tail;
  const room = bytes - encoder.encode(body).length;
  if (room < 0) throw new Error("the invoice exceeds the size");
  // White space between elements is neither a field nor a node of its own here.
  return body.replace(
    "\n</rsm:CrossIndustryInvoice>",
    `${"\n".repeat(room)}\n</rsm:CrossIndustryInvoice>`,
  );
}

function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? Number.NaN;
}

/**
 * Median times of both, measured in alternating blocks so that a busy machine slows
 * both alike; the first run of each block, which pays for the other's garbage, is
 * not counted.
 */
async function timedInBlocks(
  bare: () => unknown,
  whole: () => Promise<unknown>,
): Promise<[number, number]> {
  const bareTimes: number[] = [];
  const wholeTimes: number[] = [];
  for (let block = 0; block < BLOCKS; block++) {
    for (let i = 0; i <= RUNS; i++) {
      const start = performance.now();
      bare();
      if (i > 0) bareTimes.push(performance.now() - start);
    }
    for (let i = 0; i <= RUNS; i++) {
      const start = performance.now();
      await whole();
      if (i > 0) wholeTimes.push(performance.now() - start);
    }
  }
  return [median(bareTimes), median(wholeTimes)];
}

const bareParse = (text: string) =>
  new DOMParser({ onError: () => {} }).parseFromString(text, "application/xml");

interface Case {
  label: string;
  /** The files of the run, each with its extraction when it is a PDF. */
  files: { name: string; bytes: Uint8Array; extraction?: ExtractionSource }[];
  /** The texts the import parses, for the bare baseline. */
  texts: string[];
}

async function report({ label, files, texts }: Case): Promise<number> {
  const imported = await Promise.all(
    files.map((file) => importFile(file.name, file.bytes, file.extraction)),
  );
  const failed = imported.filter((document) => document.error !== undefined).length;
  const lines = imported.reduce(
    (sum, document) => sum + (document.invoice ? flattenLines(document.invoice.lines).length : 0),
    0,
  );
  const [bare, whole] = await timedInBlocks(
    () => texts.forEach(bareParse),
    async () => {
      for (const file of files) await importFile(file.name, file.bytes, file.extraction);
    },
  );
  const size = files.reduce((sum, file) => sum + file.bytes.length, 0) / MiB;
  const ratio = whole / bare;
  console.log(
    `${label}: ${files.length} file(s), ${size.toFixed(2)} MiB, ${lines} lines, ${failed} failed; ` +
      `bare xmldom ${bare.toFixed(1)} ms, importFile ${whole.toFixed(1)} ms, ratio ${ratio.toFixed(2)} ` +
      `(target at most ${TARGET.toFixed(2)}; median of ${BLOCKS * RUNS})`,
  );
  return ratio;
}

/** The most lines a generated UBL invoice may have and still be imported. */
async function mostUblLines(): Promise<{ count: number; refusal: string }> {
  const accepted = async (count: number) =>
    (await importFile("x.xml", encoder.encode(ublInvoice(count)))).error;
  let low = 1;
  let high = Limits.lines;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if ((await accepted(middle)) === undefined) low = middle;
    else high = middle - 1;
  }
  return { count: low, refusal: (await accepted(low + 1)) ?? "none" };
}

const CII_LINES = 1000;

/** An 8 MiB CII invoice whose embedded file is the largest the field limit lets through. */
async function largestCiiAttachment(count: number): Promise<string> {
  const accepted = async (length: number) =>
    (await importFile("x.xml", encoder.encode(ciiInvoice(Limits.xmlBytes, count, length))))
      .error === undefined;
  let low = 0;
  let high = Limits.xmlBytes / 4;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (await accepted(middle * 4)) low = middle;
    else high = middle - 1;
  }
  console.log(
    `generated CII: ${count} lines and an embedded file of ${((low * 3) / MiB).toFixed(2)} MiB`,
  );
  return ciiInvoice(Limits.xmlBytes, count, low * 4);
}

function largestCorpusFiles(corpusDir: string, count: number): string[] {
  return corpusEntries()
    .map((entry) => ({ path: entry.path, size: statSync(corpusDir + entry.path).size }))
    .sort((a, b) => b.size - a.size)
    .slice(0, count)
    .map((entry) => entry.path);
}

export async function run(): Promise<void> {
  const { count, refusal } = await mostUblLines();
  console.log(`generated UBL: ${count} lines are imported; one more is refused with "${refusal}"`);
  const ubl = ublInvoice(count);
  await report({
    label: "UBL at the limits",
    files: [{ name: "ubl.xml", bytes: encoder.encode(ubl) }],
    texts: [ubl],
  });

  const cii = await largestCiiAttachment(CII_LINES);
  await report({
    label: "CII of 8 MiB",
    files: [{ name: "cii.xml", bytes: encoder.encode(cii) }],
    texts: [cii],
  });

  const batch: Case = { label: "50 largest corpus files", files: [], texts: [] };
  const corpusDir = requireCorpus();
  for (const path of largestCorpusFiles(corpusDir, 50)) {
    const bytes = new Uint8Array(readFileSync(corpusDir + path));
    const name = path.slice(path.lastIndexOf("/") + 1);
    if (!isPdf(bytes)) {
      batch.files.push({ name, bytes });
      batch.texts.push(decodeXmlBytes(bytes));
      continue;
    }
    // The extraction runs on the UI thread before the worker's import; it is not timed.
    const extracted = await nodeExtractPdf(bytes, new AbortController().signal);
    batch.files.push({ name, bytes, extraction: () => extracted });
    for (const attachment of extracted.attachments) {
      if (/\.xml$/i.test(attachment.filename)) batch.texts.push(decodeXmlBytes(attachment.content));
    }
  }
  await report(batch);
}
