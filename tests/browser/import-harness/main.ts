// Test page: runs the import job of the shipped front end on files handed in by the
// test, through real module workers and pdf.js. Built apart from the shipped front end.
import {
  decodeBase64IgnoringWhiteSpace,
  decodeBase64Strict,
  type ImportedDocument,
} from "../../../web/src/engine/shared";
import {
  browserImportEnvironment,
  runImportWorker,
  type ImportWorker,
} from "../../../web/src/engine/ui";
import { XML_WHITE_SPACE } from "../../../web/src/engine/testing/base64-cases";
import { fromBase64 } from "../support/base64";
import type {
  Base64Verdict,
  DocumentSummary,
  ImportOutcome,
  ImportRun,
} from "./api";

const violations: string[] = [];
document.addEventListener("securitypolicyviolation", (event) => {
  violations.push(`${event.violatedDirective} ${event.blockedURI}`);
});

async function sha256(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes.slice()));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join(
    "",
  );
}

async function summary(
  document: ImportedDocument,
  bytes: Uint8Array,
  digestBefore: string,
): Promise<DocumentSummary> {
  const { invoice } = document;
  return {
    keys: Object.keys(document),
    filename: document.filename,
    error: document.error,
    format: invoice?.format,
    profile: invoice?.profile,
    id: invoice?.id,
    hybrid: invoice?.hybrid && {
      standard: invoice.hybrid.standard,
      xmlFilename: invoice.hybrid.xmlFilename,
    },
    attachments: document.attachments.map(({ name, source, blocked }) =>
      blocked === undefined ? { name, source } : { name, source, blocked },
    ),
    digests: await Promise.all(
      document.attachments.map((attachment) => sha256(attachment.bytes)),
    ),
    pdfMatchesOriginal:
      document.pdf &&
      document.pdf.length === bytes.length &&
      document.pdf.every((byte, index) => byte === bytes[index]),
    keepsCallersBytes:
      document.original === bytes &&
      (document.pdf === undefined || document.pdf === bytes),
    callersBytesIntact: (await sha256(bytes)) === digestBefore,
    status: document.report.status,
    findings: document.report.messages.map((finding) => finding.id),
  };
}

async function run(request: ImportRun): Promise<ImportOutcome> {
  const bytes = fromBase64(request.base64);
  const digestBefore = await sha256(bytes);
  let workersStarted = 0;
  let workersTerminated = 0;
  let posted = 0;
  const environment = {
    ...browserImportEnvironment,
    createWorker(): ImportWorker {
      const worker: ImportWorker =
        request.worker === "stuck"
          ? new Worker(new URL("./stuck.worker.ts", import.meta.url), {
              type: "module",
            })
          : browserImportEnvironment.createWorker();
      workersStarted++;
      return {
        postMessage(message, transfer) {
          posted++;
          worker.postMessage(message, transfer);
        },
        terminate() {
          workersTerminated++;
          worker.terminate();
        },
        addEventListener: worker.addEventListener.bind(
          worker,
        ) as ImportWorker["addEventListener"],
      };
    },
  };
  const controller = new AbortController();
  let extraction: string | undefined;
  let extracting: Promise<unknown> = Promise.resolve();
  environment.loadExtraction = async () => {
    const extractPdf = await browserImportEnvironment.loadExtraction();
    return (pdf, signal) => {
      const extracted = extractPdf(pdf, signal);
      extracting = extracted.then(
        () => (extraction = "resolved"),
        (error: Error) => (extraction = error.name),
      );
      if (request.abortDuringExtraction)
        setTimeout(() => controller.abort(), 20);
      return extracted;
    };
  };
  let ticks = 0;
  const ticker = setInterval(() => ticks++, 100);
  const started = performance.now();
  const counts = () => ({
    elapsed: performance.now() - started,
    ticks,
    workersStarted,
    workersTerminated,
    posted,
    extraction,
    violations: [...violations],
  });
  try {
    const document = await runImportWorker(
      request.name,
      bytes,
      controller.signal,
      environment,
    );
    await extracting;
    const ended = counts();
    return {
      ok: true,
      document: await summary(document, bytes, digestBefore),
      ...ended,
    };
  } catch (error) {
    const { name, message } = error as Error;
    // The extraction learns of the end only through its signal.
    await extracting;
    return { ok: false, name, message, ...counts() };
  } finally {
    clearInterval(ticker);
  }
}

const latin1 = (bytes: Uint8Array | null) =>
  bytes === null
    ? null
    : Array.from(bytes, (byte) => String.fromCharCode(byte)).join("");

function decodeBase64(texts: string[]): Base64Verdict[] {
  return texts.map((text) => ({
    strict: latin1(decodeBase64Strict(text)),
    ignoringWhiteSpace: latin1(
      decodeBase64IgnoringWhiteSpace(text, XML_WHITE_SPACE),
    ),
  }));
}

window.importHarness = {
  run,
  nativeBase64:
    typeof (Uint8Array as { fromBase64?: unknown }).fromBase64 === "function",
  decodeBase64,
};
