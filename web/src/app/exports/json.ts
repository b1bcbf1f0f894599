import type { Invoice, Report } from "../../engine/shared";

/**
 * The invoice data as JSON, keys in the model's order: attachments keep only name,
 * type and source, and the XML text is left out (it has its own export).
 */
export function invoiceJson(invoice: Invoice): string {
  const data: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(invoice)) {
    if (key === "xml") continue;
    data[key] =
      key === "attachments"
        ? invoice.attachments.map(({ name, mime, source }) => ({ name, mime, source }))
        : value;
  }
  return JSON.stringify(data, null, 2);
}

/** The check report as JSON, the official report text included when one was merged. */
export function reportJson(report: Report): string {
  return JSON.stringify(report, null, 2);
}
