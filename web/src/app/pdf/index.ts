export { checkPageSize } from "./pageSize";
export { CompareTab, PdfTab, PdfView } from "./tabs";
export type { CompareTabProps, PdfTabProps } from "./tabs";
