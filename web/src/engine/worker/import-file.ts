import {
  failedDocument,
  failureMessage,
  isPdf,
  Limits,
  MAX_PDF_ATTACHMENTS,
  pdfWithoutXmlFinding,
  startDocument,
  type Attachment,
  type DocumentStart,
  type ImportedDocument,
  type ImportWorkerReply,
  type ImportWorkerRequest,
  type Invoice,
  type PdfExtraction,
} from "../shared";
import { classifyAttachment, mimeByExtension } from "./attachments";
import { parseInvoice } from "./invoice";
import { initialReport } from "./plausibility";

/** Yields what the UI thread read from a PDF before the import started. */
export type ExtractionSource = () => PdfExtraction | Promise<PdfExtraction>;

const FALLBACK_ERROR = "Datei konnte nicht verarbeitet werden.";
const MULTIPLE_INVOICES =
  "Mehrere eingebettete Rechnungs-XMLs gefunden. Eine eindeutige Zuordnung ist nicht möglich. Bitte die gewünschte XML separat öffnen.";

/**
 * Turns one file into one document of the session. Never fails: every failure becomes
 * the document's error and a report that records it.
 */
export async function importFile(
  filename: string,
  bytes: Uint8Array,
  extraction?: ExtractionSource,
): Promise<ImportedDocument> {
  const start = startDocument();
  try {
    if (bytes.length === 0) throw new Error("Die Datei ist leer.");
    if (bytes.length > Limits.fileBytes) throw new Error("Datei überschreitet 25 MiB.");
    if (isPdf(bytes)) return await importPdf(start, filename, bytes, extraction);

    const invoice = parseInvoice(bytes);
    return {
      key: start.key,
      filename,
      original: bytes,
      attachments: invoice.attachments,
      importedAt: start.importedAt,
      invoice,
      report: initialReport(invoice),
    };
  } catch (failure) {
    return failedDocument(start, filename, bytes, failureMessage(failure, FALLBACK_ERROR));
  }
}

async function importPdf(
  start: DocumentStart,
  filename: string,
  bytes: Uint8Array,
  extraction: ExtractionSource | undefined,
): Promise<ImportedDocument> {
  if (extraction === undefined) {
    throw new Error("PDF-Verarbeitung ist in dieser Umgebung nicht verfügbar.");
  }
  const extracted = await extraction();
  const attachments = extracted.attachments.map(({ filename: name, content }) =>
    classifyAttachment(name, mimeByExtension(name), content, "PDF"),
  );
  let total = 0;
  for (const attachment of attachments) total += attachment.bytes.length;
  if (attachments.length > MAX_PDF_ATTACHMENTS || total > Limits.totalAttachmentBytes) {
    throw new Error("Zu viele oder zu große PDF-Anhänge.");
  }

  const found = invoiceAmong(attachments);
  const invoice = found?.invoice;
  if (found && extracted.metadata) {
    const { standard, declaredVersion, declaredProfile, documentFilename, pdfaPart } =
      extracted.metadata;
    found.invoice.hybrid = {
      standard,
      declaredVersion,
      declaredProfile,
      documentFilename,
      pdfaPart,
      xmlFilename: found.name,
    };
    if (found.invoice.format !== "XRechnung") found.invoice.format = "ZUGFeRD / Factur-X";
  }

  const report = initialReport(invoice, undefined, true);
  // Appended after grading: a PDF without invoice is "unavailable" either way.
  if (invoice === undefined) report.messages.push(pdfWithoutXmlFinding());
  return {
    key: start.key,
    filename,
    original: bytes,
    attachments: invoice ? [...attachments, ...invoice.attachments] : attachments,
    importedAt: start.importedAt,
    pdf: bytes,
    ...(invoice ? { invoice } : {}),
    report,
  };
}

/**
 * The invoice among a PDF's attachments: every attachment whose safe name ends in
 * ".xml" is tried, blocked or not; one that cannot be read is passed over silently.
 */
function invoiceAmong(
  attachments: readonly Attachment[],
): { invoice: Invoice; name: string } | undefined {
  let found: { invoice: Invoice; name: string } | undefined;
  for (const attachment of attachments) {
    if (!attachment.name.toLowerCase().endsWith(".xml")) continue;
    let invoice: Invoice;
    try {
      invoice = parseInvoice(attachment.bytes);
    } catch {
      continue;
    }
    if (found) throw new Error(MULTIPLE_INVOICES);
    found = { invoice, name: attachment.name };
  }
  return found;
}

/** The worker's whole job: one request in, one reply out. */
export async function answerImportRequest(
  request: ImportWorkerRequest,
): Promise<ImportWorkerReply> {
  const { filename, bytes, extracted } = request;
  const result = await importFile(
    filename,
    bytes,
    extracted === undefined ? undefined : () => extracted,
  );
  return { type: "invoice", result };
}
