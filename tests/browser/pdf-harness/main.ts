import { fromBase64 } from "../support/base64";
import type { AttachmentSummary, AbortPlan, ExtractionOutcome } from "./api";

async function sha256(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as BufferSource));
  return [...digest].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && a.every((byte, index) => byte === b[index]);
}

async function extract(base64: string, abort: AbortPlan = "never"): Promise<ExtractionOutcome> {
  // Loaded on first use, the way the import loads it.
  const { extractPdf } = await import("../../../web/src/engine/ui/pdf-extract");
  const bytes = fromBase64(base64);
  const original = bytes.slice();
  const controller = new AbortController();
  if (abort === "before") controller.abort();
  if (typeof abort === "number") setTimeout(() => controller.abort(), abort);
  try {
    const result = await extractPdf(bytes, controller.signal);
    const attachments: AttachmentSummary[] = [];
    for (const { filename, content } of result.attachments) {
      const summary: AttachmentSummary = {
        filename,
        length: content.length,
        sha256: await sha256(content),
      };
      if (/\.xml$/i.test(filename)) summary.text = new TextDecoder().decode(content);
      attachments.push(summary);
    }
    return {
      ok: true,
      attachments,
      hasMetadata: "metadata" in result,
      metadata: result.metadata ?? null,
      inputIntact: sameBytes(bytes, original),
    };
  } catch (error) {
    return {
      ok: false,
      name: error instanceof Error || error instanceof DOMException ? error.name : typeof error,
      message:
        error instanceof Error || error instanceof DOMException ? error.message : String(error),
      isError: error instanceof Error,
      inputIntact: sameBytes(bytes, original),
    };
  }
}

window.pdfHarness = { extract };
