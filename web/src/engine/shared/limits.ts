/**
 * Resource limits of the whole front end. Every numeric bound of the engine is read
 * from here; German messages spell the values out, so changing one means changing
 * its messages too. A MiB is 1,048,576 bytes; text lengths count UTF-16 code units.
 */
export const Limits = Object.freeze({
  fileBytes: 26214400,
  xmlBytes: 8388608,
  attachmentBytes: 10485760,
  totalAttachmentBytes: 20971520,
  batchFiles: 50,
  sessionBytes: 157286400,
  xmlDepth: 64,
  xmlNodes: 150000,
  xmlNameLength: 256,
  xmlAttributes: 128,
  fieldCharacters: 8388608,
  fields: 50000,
  lines: 10000,
  workerTimeout: 30000,
  pdfPages: 500,
} as const);

export type LimitKey = keyof typeof Limits;

/** Most file attachments one PDF may carry: the extraction stops there, the import refuses more. */
export const MAX_PDF_ATTACHMENTS = 100;
