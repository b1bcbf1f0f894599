// The UI-thread half of the norm validation: the road from the click to the new report.
export { callValidateInvoice } from "./call";
export { runValidationWorker } from "./run-worker";
export {
  validateAllDocuments,
  validateDocument,
  validationActions,
  type ValidationRoad,
  type ValidationShell,
} from "./validate-document";
