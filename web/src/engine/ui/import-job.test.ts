import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ImportedDocument } from "../shared/document";
import {
  runImportWorker,
  type ExtractPdf,
  type ImportEnvironment,
  type ImportWorker,
} from "./import-job";
import type { ImportWorkerRequest } from "../shared/import-protocol";
import type { PdfExtraction } from "../shared";
import { initialReport } from "../worker";
import { documentKeys } from "../testing/document-keys";

const XML = new TextEncoder().encode("<Invoice/>");
const PDF = new TextEncoder().encode("%PDF-1.7\n");

/** A worker that records what it is sent and answers when the test says so. */
class FakeWorker implements ImportWorker {
  readonly posted: ImportWorkerRequest[] = [];
  readonly transferred: Transferable[][] = [];
  terminated = false;
  private readonly onMessage: ((event: MessageEvent<unknown>) => void)[] = [];
  private readonly onError: ((event: Event) => void)[] = [];

  postMessage(message: ImportWorkerRequest, transfer: Transferable[] = []): void {
    this.posted.push(message);
    this.transferred.push(transfer);
  }

  terminate(): void {
    this.terminated = true;
  }

  addEventListener(type: "message", listener: (event: MessageEvent<unknown>) => void): void;
  addEventListener(type: "error", listener: (event: Event) => void): void;
  addEventListener(
    type: "message" | "error",
    listener: ((event: MessageEvent<unknown>) => void) & ((event: Event) => void),
  ): void {
    (type === "message" ? this.onMessage : this.onError).push(listener);
  }

  reply(data: unknown): void {
    for (const listener of this.onMessage) listener(new MessageEvent("message", { data }));
  }

  fail(): void {
    for (const listener of this.onError) listener(new Event("error"));
  }
}

/** An extraction that settles when the test says so, and records its signal. */
class FakeExtraction {
  signal: AbortSignal | undefined;
  calls = 0;
  /** pdf.js drops the document on abort; a slow one may still answer afterwards. */
  honoursAbort = true;
  private settle:
    { resolve(value: PdfExtraction): void; reject(reason: unknown): void } | undefined;

  readonly extractPdf: ExtractPdf = (_bytes, signal) => {
    this.calls++;
    this.signal = signal;
    return new Promise((resolve, reject) => {
      this.settle = { resolve, reject };
      signal.addEventListener("abort", () => {
        if (this.honoursAbort) reject(new DOMException("Abgebrochen", "AbortError"));
      });
    });
  };

  resolve(value: PdfExtraction): void {
    this.settle?.resolve(value);
  }

  reject(reason: unknown): void {
    this.settle?.reject(reason);
  }
}

let worker: FakeWorker;
let extraction: FakeExtraction;
let loadExtraction: () => Promise<ExtractPdf>;
const environment: ImportEnvironment = {
  createWorker: () => worker,
  loadExtraction: () => loadExtraction(),
};

beforeEach(() => {
  vi.useFakeTimers();
  worker = new FakeWorker();
  extraction = new FakeExtraction();
  loadExtraction = () => Promise.resolve(extraction.extractPdf);
});

afterEach(() => {
  vi.useRealTimers();
});

function workerDocument(filename: string): ImportedDocument {
  return {
    key: "00000000-0000-4000-8000-000000000000",
    filename,
    original: XML,
    attachments: [],
    importedAt: "2026-01-01T00:00:00.000Z",
    report: initialReport(),
  };
}

/** Lets pending promise callbacks run without moving the clock. */
const settle = () => vi.advanceTimersByTimeAsync(0);

/** The document's error, its report's import finding, and the shape of an error document. */
function errorOf(document: ImportedDocument, filename: string, bytes: Uint8Array) {
  expect(Object.keys(document)).toEqual(documentKeys("error"));
  expect(document).toMatchObject({ filename, original: bytes, attachments: [] });
  expect(document.report.status).toBe("failed");
  const findings = document.report.messages.map((finding) => [finding.id, finding.description]);
  expect(findings).toHaveLength(1);
  return [document.error, findings[0]?.[1]];
}

describe("runImportWorker", () => {
  it("posts an XML file at once and resolves with the worker's document", async () => {
    const result = runImportWorker("a.xml", XML, new AbortController().signal, environment);
    expect(worker.posted).toEqual([{ filename: "a.xml", bytes: XML }]);
    expect(Object.keys(worker.posted[0] ?? {})).toEqual(["filename", "bytes"]);
    const document = workerDocument("a.xml");
    worker.reply({ type: "invoice", result: document });
    await expect(result).resolves.toBe(document);
    expect(worker.terminated).toBe(true);
  });

  it("moves a copy of the bytes to the worker and keeps its own", async () => {
    const bytes = new TextEncoder().encode("<Invoice>eigene</Invoice>");
    void runImportWorker("a.xml", bytes, new AbortController().signal, environment);
    const sent = worker.posted[0]?.bytes;
    expect(sent).toEqual(bytes);
    expect(sent).not.toBe(bytes);
    expect(worker.transferred[0]).toEqual([sent?.buffer]);
    expect(worker.transferred[0]?.[0]).not.toBe(bytes.buffer);
    expect(Array.from(bytes)).toEqual(
      Array.from(new TextEncoder().encode("<Invoice>eigene</Invoice>")),
    );
  });

  it.each([
    ["an XML file", XML, false],
    ["a PDF", PDF, true],
  ])(
    "keeps its own bytes of %s in the worker's document and lets the copy that came back go",
    async (_case, source, pdf) => {
      const bytes = source.slice();
      const result = runImportWorker("a", bytes, new AbortController().signal, environment);
      await settle();
      extraction.resolve({ attachments: [] });
      await settle();
      const returned = bytes.slice();
      const attachment = new Uint8Array([1, 2, 3]);
      const sent: ImportedDocument = {
        ...workerDocument("a"),
        original: returned,
        attachments: [
          {
            name: "b.txt",
            mime: "text/plain",
            bytes: attachment,
            source: "XML",
            blocked: undefined,
          },
        ],
        ...(pdf ? { pdf: returned } : {}),
      };
      const keys = Object.keys(sent);
      worker.reply({ type: "invoice", result: sent });
      const document = await result;
      expect(document.original).toBe(bytes);
      expect(document.pdf).toBe(pdf ? bytes : undefined);
      expect(Object.keys(document)).toEqual(keys);
      expect(document).toMatchObject({ key: sent.key, filename: "a", importedAt: sent.importedAt });
      expect(document.attachments[0]?.bytes).toEqual(new Uint8Array([1, 2, 3]));
      // The copy is given back at once, not left to the collector.
      expect(returned.buffer.byteLength).toBe(0);
      expect(Array.from(bytes)).toEqual(Array.from(source));
    },
  );

  it("ignores replies of any other type", async () => {
    const result = runImportWorker("a.xml", XML, new AbortController().signal, environment);
    worker.reply({ type: "progress", result: workerDocument("falsch") });
    worker.reply(null);
    worker.reply("invoice");
    expect(worker.terminated).toBe(false);
    const document = workerDocument("a.xml");
    worker.reply({ type: "invoice", result: document });
    await expect(result).resolves.toBe(document);
  });

  it("ends at 30000 ms with the time-out document and ignores a late reply", async () => {
    const result = runImportWorker("a.xml", XML, new AbortController().signal, environment);
    await vi.advanceTimersByTimeAsync(29999);
    expect(worker.terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(worker.terminated).toBe(true);
    worker.reply({ type: "invoice", result: workerDocument("a.xml") });
    const document = await result;
    expect(errorOf(document, "a.xml", XML)).toEqual([
      "Verarbeitung nach 30 Sekunden abgebrochen.",
      "Zeitlimit überschritten.",
    ]);
  });

  it("times out while a large PDF is still being extracted, and aborts the extraction", async () => {
    const result = runImportWorker("a.pdf", PDF, new AbortController().signal, environment);
    await settle();
    expect(extraction.calls).toBe(1);
    await vi.advanceTimersByTimeAsync(30000);
    expect(extraction.signal?.aborted).toBe(true);
    expect(worker.terminated).toBe(true);
    expect((await result).error).toBe("Verarbeitung nach 30 Sekunden abgebrochen.");
    expect(worker.posted).toEqual([]);
  });

  it("posts nothing when an extraction answers after the job has ended", async () => {
    extraction.honoursAbort = false;
    const result = runImportWorker("a.pdf", PDF, new AbortController().signal, environment);
    await vi.advanceTimersByTimeAsync(30000);
    extraction.resolve({ attachments: [] });
    await settle();
    expect((await result).error).toBe("Verarbeitung nach 30 Sekunden abgebrochen.");
    expect(worker.posted).toEqual([]);
  });

  it("turns a worker error into the background-processing document", async () => {
    const result = runImportWorker("a.xml", XML, new AbortController().signal, environment);
    worker.fail();
    expect(worker.terminated).toBe(true);
    expect(errorOf(await result, "a.xml", XML)).toEqual([
      "Datei konnte nicht sicher verarbeitet werden.",
      "Fehler in der Hintergrundverarbeitung.",
    ]);
  });

  it("turns a worker that cannot be created into the background-processing document", async () => {
    const refusing: ImportEnvironment = {
      ...environment,
      createWorker: () => {
        throw new DOMException("refused", "SecurityError");
      },
    };
    const result = await runImportWorker("a.xml", XML, new AbortController().signal, refusing);
    expect(errorOf(result, "a.xml", XML)).toEqual([
      "Datei konnte nicht sicher verarbeitet werden.",
      "Fehler in der Hintergrundverarbeitung.",
    ]);
  });

  it("posts a PDF with its extraction once the extraction is done", async () => {
    const result = runImportWorker("a.pdf", PDF, new AbortController().signal, environment);
    await settle();
    expect(worker.posted).toEqual([]);
    const extracted: PdfExtraction = { attachments: [{ filename: "x.xml", content: XML }] };
    extraction.resolve(extracted);
    await settle();
    expect(worker.posted).toEqual([{ filename: "a.pdf", bytes: PDF, extracted }]);
    const document = workerDocument("a.pdf");
    worker.reply({ type: "invoice", result: document });
    await expect(result).resolves.toBe(document);
    expect(extraction.signal?.aborted).toBe(true);
  });

  it.each([
    [
      "the extraction's message",
      new Error("PDF enthält mehr als 500 Seiten."),
      "PDF enthält mehr als 500 Seiten.",
    ],
    ["a failure without message", new Error(""), "PDF konnte nicht gelesen werden."],
    ["a thrown value that is no error", 42, "PDF konnte nicht gelesen werden."],
  ])("turns a failed extraction into a document with %s", async (_case, failure, message) => {
    const result = runImportWorker("a.pdf", PDF, new AbortController().signal, environment);
    await settle();
    extraction.reject(failure);
    const document = await result;
    expect(errorOf(document, "a.pdf", PDF)).toEqual([message, message]);
    expect(worker.posted).toEqual([]);
    expect(worker.terminated).toBe(true);
    expect(extraction.signal?.aborted).toBe(true);
  });

  it("turns a module that cannot be loaded into a document of its message", async () => {
    loadExtraction = () =>
      Promise.reject(new TypeError("Failed to fetch dynamically imported module"));
    const document = await runImportWorker("a.pdf", PDF, new AbortController().signal, environment);
    expect(document.error).toBe("Failed to fetch dynamically imported module");
    expect(worker.terminated).toBe(true);
  });

  it("rejects with the abort error during the extraction and posts nothing", async () => {
    const controller = new AbortController();
    const result = runImportWorker("a.pdf", PDF, controller.signal, environment);
    const outcome = result.catch((error: unknown) => error);
    await settle();
    controller.abort();
    const error = await outcome;
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject({ name: "AbortError", message: "Import abgebrochen" });
    expect(extraction.signal?.aborted).toBe(true);
    expect(worker.terminated).toBe(true);
    await settle();
    expect(worker.posted).toEqual([]);
  });

  it("aborts at once on a signal that is already aborted", async () => {
    const result = runImportWorker("a.pdf", PDF, AbortSignal.abort(), environment);
    await expect(result).rejects.toMatchObject({ name: "AbortError" });
    await settle();
    expect(worker.terminated).toBe(true);
    expect(worker.posted).toEqual([]);
    expect(extraction.calls).toBe(0);
  });

  it("does not start the extraction when the job ended while the module loaded", async () => {
    let loaded: (extractPdf: ExtractPdf) => void = () => {};
    loadExtraction = () => new Promise((resolve) => (loaded = resolve));
    const controller = new AbortController();
    const outcome = runImportWorker("a.pdf", PDF, controller.signal, environment).catch(
      (error: unknown) => error,
    );
    controller.abort();
    loaded(extraction.extractPdf);
    await settle();
    expect(await outcome).toMatchObject({ name: "AbortError" });
    expect(extraction.calls).toBe(0);
  });

  it("lets the first ending decide and stops listening to the caller's signal", async () => {
    const controller = new AbortController();
    const added = vi.spyOn(controller.signal, "addEventListener");
    const removed = vi.spyOn(controller.signal, "removeEventListener");
    const result = runImportWorker("a.xml", XML, controller.signal, environment);
    const document = workerDocument("a.xml");
    worker.reply({ type: "invoice", result: document });
    expect(removed).toHaveBeenCalledWith("abort", added.mock.calls[0]?.[1]);
    worker.fail();
    controller.abort();
    await vi.advanceTimersByTimeAsync(30000);
    await expect(result).resolves.toBe(document);
    expect(vi.getTimerCount()).toBe(0);
  });
});
