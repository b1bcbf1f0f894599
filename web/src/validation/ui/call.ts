import { bytesToBase64, type InvoiceFormat } from "../../engine/shared";
import { invokeCommand, type CommandArgs } from "../../host";
import type { ValidationResult } from "../protocol";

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
  if (pdf !== undefined && format === "ZUGFeRD / Factur-X") args.pdfBase64 = bytesToBase64(pdf);
  return (await invoke("validate_invoice", args)) as ValidationResult;
}
