export { checkPageSize } from "./pageSize";
export { CompareTab, PdfTab, PdfView } from "./PdfTabs";
export type { CompareTabProps, PdfTabProps } from "./PdfTabs";
