import { mapCii } from "./cii";
import { flattenLines, Limits, type Invoice } from "../shared";
import { mapUbl } from "./ubl";
import { decodeXml, parseXmlSafely } from "./xml";
import { namespaceTable } from "./xml-paths";

export { detectFormat } from "./format-detection";

/**
 * Maps one invoice XML (text, or bytes that are decoded first) to the invoice model.
 * Fails with the German message shown to the user; nothing partial is returned.
 */
export function parseInvoice(input: string | Uint8Array): Invoice {
  const decoded = typeof input === "string" ? { text: input } : decodeXml(input);
  const xml = decoded.text;
  const root = parseXmlSafely(decoded).documentElement;
  const namespace = root?.namespaceURI;
  const name = root?.localName;
  let invoice: Invoice;
  if (root && namespace === namespaceTable.credit && name === "CreditNote") {
    invoice = mapUbl(root, xml, true);
  } else if (root && namespace === namespaceTable.invoice && name === "Invoice") {
    invoice = mapUbl(root, xml, false);
  } else if (root && namespace === namespaceTable.rsm && name === "CrossIndustryInvoice") {
    invoice = mapCii(root, xml);
  } else {
    throw new Error(
      "Dieses XML-Format wird nicht unterstützt. Erwartet werden UBL Invoice, UBL CreditNote oder CII CrossIndustryInvoice mit offiziellen Namespaces.",
    );
  }
  closingChecks(invoice);
  return invoice;
}

/** The size checks on the finished model: flattened lines, then embedded attachment bytes. */
export function closingChecks(invoice: Pick<Invoice, "lines" | "attachments">): void {
  if (flattenLines(invoice.lines).length > Limits.lines) {
    throw new Error("Rechnung enthält zu viele Positionen.");
  }
  let bytes = 0;
  for (const attachment of invoice.attachments) bytes += attachment.bytes.length;
  if (bytes > Limits.totalAttachmentBytes) {
    throw new Error("Eingebettete Anlagen überschreiten zusammen 20 MiB.");
  }
}
