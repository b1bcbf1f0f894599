import { fromBase64 } from "../support/base64";
import type {
  AttachmentSummary,
  AbortPlan,
  ExtractionOutcome,
  RepeatedCheck,
} from "./api";

async function sha256(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(
    await crypto.subtle.digest("SHA-256", bytes as BufferSource),
  );
  return [...digest].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && a.every((byte, index) => byte === b[index]);
}

async function extract(
  base64: string,
  abort: AbortPlan = "never",
): Promise<ExtractionOutcome> {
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
      if (/\.xml$/i.test(filename))
        summary.text = new TextDecoder().decode(content);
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
      name:
        error instanceof Error || error instanceof DOMException
          ? error.name
          : typeof error,
      message:
        error instanceof Error || error instanceof DOMException
          ? error.message
          : String(error),
      isError: error instanceof Error,
      inputIntact: sameBytes(bytes, original),
    };
  }
}

async function checkRepeatedly(base64: string): Promise<RepeatedCheck> {
  const { checkPdfStreams } =
    await import("../../../web/src/engine/ui/pdf-streams");
  const bytes = fromBase64(base64);
  const Original = window.Worker;
  let workers = 0;
  window.Worker = class extends Original {
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      workers++;
    }
  };
  try {
    const verdicts: string[] = [];
    for (const array of [bytes, bytes, bytes.slice()]) {
      const checked = await checkPdfStreams(array);
      verdicts.push(
        checked.oversized ??
          (checked.copy !== array && sameBytes(checked.copy, bytes)
            ? "ok"
            : "bad copy"),
      );
    }
    return { workers, verdicts };
  } finally {
    window.Worker = Original;
  }
}

window.pdfHarness = { extract, checkRepeatedly };
