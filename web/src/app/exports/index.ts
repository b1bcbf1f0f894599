export { csvCell, invoiceListCsv, linesCsv, toCsv } from "./csv";
export { downloadBlob, downloadFile, downloadName } from "./download";
export { ExportMenu, InvoiceListCsvButton, exportItems } from "./ExportMenu";
export type { ExportItem, ExportMenuProps } from "./ExportMenu";
export * from "./files";
export { escapeHtml, reportHtml } from "./html";
export { invoiceJson, reportJson } from "./json";
export { reportsZip } from "./zip";
export { savedNotice, useSavedNotices } from "./savedNotice";
