export { exportViewPdf, printActions, printInvoice, viewPdfName } from "./actions";
export type { PrintServices } from "./actions";
export { buildViewPdf } from "./viewPdf";
