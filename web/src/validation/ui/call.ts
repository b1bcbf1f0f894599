import type { InvoiceFormat } from "../../engine/shared";
import { invokeCommand, type CommandArgs } from "../../host";
import type { ValidationResult } from "../protocol";

/** How many bytes become characters in one call: well below any platform's argument limit. */
const CHUNK_BYTES = 8192;

/** Standard Base64 with padding, built from one character per byte. */
export function toBase64(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let start = 0; start < bytes.length; start += CHUNK_BYTES) {
    pieces.push(String.fromCharCode(...bytes.subarray(start, start + CHUNK_BYTES)));
  }
  return btoa(pieces.join(""));
}

export type InvokeCommand = (command: string, args: CommandArgs) => Promise<unknown>;

/**
 * Asks the host to validate the invoice. Only a hybrid's PDF travels along; resolves
 * with the host's result, rejects with its German text.
 */
export async function callValidateInvoice(
  xml: string,
  format: InvoiceFormat,
  pdf?: Uint8Array,
  invoke: InvokeCommand = invokeCommand,
): Promise<ValidationResult> {
  const args: CommandArgs = { xml, format };
  if (pdf !== undefined && format === "ZUGFeRD / Factur-X") args.pdfBase64 = toBase64(pdf);
  return (await invoke("validate_invoice", args)) as ValidationResult;
}
