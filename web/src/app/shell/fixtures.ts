import type { ImportedDocument, Attachment, Invoice, ReportStatus } from "../../engine/shared";
import { initialReport } from "../../engine/worker";
import { invoice as invoiceFixture } from "../../engine/testing/invoice-fixture";

export interface DocumentSpec {
  key: string;
  filename?: string;
  invoice?: Partial<Invoice>;
  /** No invoice at all: a failed import or a PDF without one. */
  noInvoice?: boolean;
  pdf?: boolean;
  attachments?: number;
  error?: string;
  status?: ReportStatus;
  bytes?: number;
}

function attachment(index: number): Attachment {
  return {
    name: `anlage-${index}.pdf`,
    mime: "application/pdf",
    bytes: new Uint8Array(4),
    source: "XML",
    blocked: undefined,
  };
}

/** A session document for the shell's tests. */
export function sessionDocument(spec: DocumentSpec): ImportedDocument {
  const invoice = spec.noInvoice ? undefined : invoiceFixture(spec.invoice);
  const original = new Uint8Array(spec.bytes ?? 8);
  const report = initialReport(invoice, spec.error, spec.pdf);
  if (spec.status !== undefined) report.status = spec.status;
  return {
    key: spec.key,
    filename: spec.filename ?? `${spec.key}.xml`,
    original,
    attachments: Array.from({ length: spec.attachments ?? 0 }, (_, index) => attachment(index)),
    importedAt: "2026-01-01T00:00:00.000Z",
    ...(spec.pdf ? { pdf: original } : {}),
    ...(invoice ? { invoice } : {}),
    ...(spec.error !== undefined ? { error: spec.error } : {}),
    report,
  };
}

/** A promise the test settles by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
