// The import worker's half of the engine: safe XML reading, mapping UBL and CII to
// the model, the local checks and the report they grade. Runs in a Web Worker (and
// in Node for tests and tools); nothing here may touch the page or the app.
export { classifyAttachment, mimeByExtension } from "./attachments";
export { isValidIban } from "./iban";
export { answerImportRequest, importFile, type ExtractionSource } from "./import-file";
export { closingChecks, detectFormat, parseInvoice } from "./invoice";
export { checkPlausibility, initialReport } from "./plausibility";
export { decodeXmlBytes, parseXmlSafely } from "./xml";
