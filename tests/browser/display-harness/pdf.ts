// A PDF document for the test page, read the way the import reads one: the file
// attachments through pdf.js, the one attached XML that is an invoice, its report.
import { type ImportedDocument, type Invoice, pdfWithoutXmlFinding } from "../../../web/src/engine/shared";
import { classifyAttachment, mimeByExtension, parseInvoice, initialReport } from "../../../web/src/engine/worker";
import { extractPdf } from "../../../web/src/engine/ui/pdf-extract";

type PdfParts = Pick<ImportedDocument, "attachments" | "pdf" | "invoice" | "report">;

export async function documentFromPdf(bytes: Uint8Array): Promise<PdfParts> {
  const extraction = await extractPdf(bytes, new AbortController().signal);
  const attachments = extraction.attachments.map(({ filename, content }) =>
    classifyAttachment(filename, mimeByExtension(filename), content, "PDF"),
  );
  const found: [Invoice, string][] = [];
  for (const attachment of attachments) {
    if (!/\.xml$/i.test(attachment.name)) continue;
    try {
      found.push([parseInvoice(attachment.bytes), attachment.name]);
    } catch {
      // an attached XML that is no invoice is passed over
    }
  }
  const [entry] = found.length === 1 ? found : [];
  if (entry === undefined) {
    const report = initialReport(undefined, undefined, true);
    report.messages.push(pdfWithoutXmlFinding());
    return { attachments, pdf: bytes, report };
  }
  const [invoice, xmlFilename] = entry;
  if (extraction.metadata !== undefined) {
    invoice.hybrid = { ...extraction.metadata, xmlFilename };
    if (invoice.format !== "XRechnung") invoice.format = "ZUGFeRD / Factur-X";
  }
  return {
    attachments: [...attachments, ...invoice.attachments],
    pdf: bytes,
    invoice,
    report: initialReport(invoice, undefined, true),
  };
}
