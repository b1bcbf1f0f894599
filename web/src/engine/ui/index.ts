// The UI thread's half of the engine: the import job that feeds the import worker
// and sets up the PDF extraction. pdf.js itself stays out of the start-up code: the
// job loads ./pdf-extract on the first PDF, and the PDF view loads ./pdfjs lazily.
export * from "./import-job";
export { startWorkerJob, type JobWorker, type WorkerJob } from "./worker-job";
