// What both threads use: the document and invoice model, the report's shape and
// grading, limits, labels and small pure helpers. Nothing here parses XML, checks
// amounts or touches pdf.js, so the start page can load it at once.
export * from "./base64";
export * from "./buffers";
export * from "./document";
export * from "./filename";
export * from "./import-protocol";
export * from "./limits";
export * from "./lines";
export * from "./model";
export * from "./pdf-extraction";
export * from "./pdf-signature";
export * from "./report";
export * from "./version";
