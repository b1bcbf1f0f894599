import { describe, expect, it, vi } from "vitest";
import type { ImportedDocument } from "../../engine/shared";
import { deferred, sessionDocument } from "../shell/fixtures";
import {
  abortImport,
  importFiles,
  type ImportProgress,
  type IntakeEntry,
  type IntakeShell,
  type RunImport,
} from "./intake";
import {
  IMPORT_RUNNING,
  refused,
  SESSION_LIMIT,
  TOO_MANY_FILES,
  tooLarge,
  unreadable,
} from "./messages";

const MiB = 1024 * 1024;

function entry(name: string, size = 10, read?: () => Promise<Uint8Array>): IntakeEntry {
  return { name, size, read: read ?? (async () => new Uint8Array(size)) };
}

const importAsDocument: RunImport = async (filename, bytes) => ({
  ...sessionDocument({ key: `key-${filename}`, filename }),
  original: bytes,
});

function fakeShell(runImport: RunImport = importAsDocument, open: ImportedDocument[] = []) {
  const documents = [...open];
  const toasts: string[] = [];
  const progress: ImportProgress = { name: "", index: 0, total: 0 };
  const shell: IntakeShell = {
    batch: { current: null },
    documents: () => documents,
    append: (document) => documents.push(document),
    progress: (update) => Object.assign(progress, update),
    showToast: (text) => toasts.push(text),
    runImport,
  };
  const names = () => documents.map((document) => document.filename);
  return { shell, documents, toasts, progress, names };
}

describe("importFiles limits", () => {
  it("imports a batch of 50 files", async () => {
    const { shell, names, toasts } = fakeShell();
    await importFiles(
      shell,
      Array.from({ length: 50 }, (_, index) => entry(`f${index}.xml`)),
    );
    expect(names()).toHaveLength(50);
    expect(toasts).toEqual([]);
  });

  it("imports the first 50 of 51 files and names the 51st", async () => {
    const { shell, names, toasts } = fakeShell();
    await importFiles(
      shell,
      Array.from({ length: 51 }, (_, index) => entry(`f${index}.xml`)),
    );
    expect(names()).toHaveLength(50);
    expect(names()).not.toContain("f50.xml");
    expect(toasts).toEqual([`f50.xml: ${TOO_MANY_FILES}`]);
    expect(shell.batch.current).toBeNull();
  });

  it("names the files the host refused and imports the others of the batch", async () => {
    const { shell, names, toasts, progress } = fakeShell();
    await importFiles(shell, [
      entry("a.xml"),
      { ...entry("notiz.txt"), refusal: "Nur XML- und PDF-Dateien dürfen geöffnet werden." },
      entry("b.xml"),
    ]);
    expect(names()).toEqual(["a.xml", "b.xml"]);
    expect(toasts).toEqual(["notiz.txt: Nur XML- und PDF-Dateien dürfen geöffnet werden."]);
    // Refused files are not counted in the progress.
    expect(progress.total).toBe(2);
  });

  it("names every file that was not opened, one line each", async () => {
    const { shell, toasts } = fakeShell(importAsDocument, [
      sessionDocument({ key: "open", bytes: 140 * MiB }),
    ]);
    await importFiles(shell, [
      { ...entry("fehlt.xml"), refusal: "Datei ist nicht erreichbar." },
      entry("gross.pdf", 30 * MiB),
      entry("zwoelf.xml", 12 * MiB),
    ]);
    expect(toasts.at(-1)).toBe(
      [
        "fehlt.xml: Datei ist nicht erreichbar.",
        tooLarge("gross.pdf"),
        refused("zwoelf.xml", SESSION_LIMIT),
      ].join("\n"),
    );
  });

  it("skips a 30 MiB file unread and goes on with the next", async () => {
    const read = vi.fn(async () => new Uint8Array(1));
    const { shell, names, toasts } = fakeShell();
    await importFiles(shell, [entry("a.xml"), entry("gross.pdf", 30 * MiB, read), entry("c.xml")]);
    expect(names()).toEqual(["a.xml", "c.xml"]);
    expect(read).not.toHaveBeenCalled();
    expect(toasts).toEqual([tooLarge("gross.pdf")]);
    expect(tooLarge("gross.pdf")).toBe("gross.pdf: Datei überschreitet 25 MiB.");
  });

  it("accepts a file of exactly 25 MiB", async () => {
    const { shell, names } = fakeShell();
    await importFiles(shell, [entry("genau.xml", 25 * MiB)]);
    expect(names()).toEqual(["genau.xml"]);
  });

  it("names a file past the session limit, goes on, and imports it once documents are closed", async () => {
    const open = [sessionDocument({ key: "open", bytes: 140 * MiB })];
    const { shell, documents, names, toasts } = fakeShell(importAsDocument, open);
    await importFiles(shell, [entry("zwoelf.xml", 12 * MiB), entry("danach.xml")]);
    expect(names()).toEqual(["open.xml", "danach.xml"]);
    expect(toasts).toEqual([refused("zwoelf.xml", SESSION_LIMIT)]);

    documents.splice(0);
    await importFiles(shell, [entry("zwoelf.xml", 12 * MiB)]);
    expect(names()).toEqual(["zwoelf.xml"]);
  });

  it("counts the bytes read in the batch up to exactly 150 MiB", async () => {
    const open = [sessionDocument({ key: "open", bytes: 140 * MiB })];
    const { shell, names, toasts } = fakeShell(importAsDocument, open);
    await importFiles(shell, [
      entry("a.xml", 5 * MiB),
      entry("b.xml", 5 * MiB),
      entry("c.xml", 1),
      entry("d.xml", 1),
    ]);
    expect(names()).toEqual(["open.xml", "a.xml", "b.xml"]);
    expect(toasts.at(-1)).toEqual(
      [refused("c.xml", SESSION_LIMIT), refused("d.xml", SESSION_LIMIT)].join("\n"),
    );
  });
});

describe("importFiles failures", () => {
  it("names a file whose reading fails and goes on", async () => {
    const { shell, names, toasts } = fakeShell();
    const broken = entry("kaputt.xml", 10, async () =>
      Promise.reject(new Error("NotReadableError")),
    );
    await importFiles(shell, [broken, entry("gut.xml")]);
    expect(names()).toEqual(["gut.xml"]);
    expect(toasts).toEqual([unreadable("kaputt.xml")]);
    expect(unreadable("kaputt.xml")).toBe("kaputt.xml: Datei konnte nicht gelesen werden.");
  });

  it("names a file whose import cannot start and goes on", async () => {
    const runImport: RunImport = async (filename, bytes, signal) => {
      if (filename === "a.xml") throw new Error("Worker konnte nicht starten");
      return importAsDocument(filename, bytes, signal);
    };
    const { shell, names, toasts } = fakeShell(runImport);
    await importFiles(shell, [entry("a.xml"), entry("b.xml")]);
    expect(names()).toEqual(["b.xml"]);
    expect(toasts).toEqual([unreadable("a.xml")]);
  });

  it("appends failed documents like any other", async () => {
    const runImport: RunImport = async (filename) =>
      sessionDocument({ key: filename, filename, noInvoice: true, error: "Die Datei ist leer." });
    const { shell, documents } = fakeShell(runImport);
    await importFiles(shell, [entry("leer.xml")]);
    expect(documents.map((document) => document.error)).toEqual(["Die Datei ist leer."]);
  });
});

describe("one batch at a time", () => {
  it("takes the lock before its first await and refuses files meanwhile", async () => {
    const first = deferred<Uint8Array>();
    const { shell, names, toasts, progress } = fakeShell();
    const running = importFiles(shell, [entry("a.xml", 10, () => first.promise)]);
    expect(shell.batch.current).not.toBeNull();
    expect(progress).toEqual({ name: "a.xml", index: 0, total: 1 });

    await importFiles(shell, [entry("b.xml")]);
    // A cancelled dialog during the batch is refused as well.
    await importFiles(shell, []);
    expect(toasts).toEqual([IMPORT_RUNNING, IMPORT_RUNNING]);

    first.resolve(new Uint8Array(10));
    await running;
    expect(names()).toEqual(["a.xml"]);
    expect(shell.batch.current).toBeNull();
    expect(progress).toEqual({ name: "", index: 1, total: 1 });
  });

  it("stops when aborted during the second of three files and keeps the first", async () => {
    const runImport: RunImport = (filename, bytes, signal) => {
      if (filename !== "b.xml") return importAsDocument(filename, bytes, signal);
      return new Promise((_resolve, reject) =>
        signal.addEventListener("abort", () =>
          reject(new DOMException("Import abgebrochen", "AbortError")),
        ),
      );
    };
    const { shell, names, toasts, progress } = fakeShell(runImport);
    const running = importFiles(shell, [entry("a.xml"), entry("b.xml"), entry("c.xml")]);
    await vi.waitFor(() => expect(progress.name).toBe("b.xml"));
    abortImport(shell);
    await running;
    expect(names()).toEqual(["a.xml"]);
    expect(toasts).toEqual([]);
    expect(progress.name).toBe("");
    expect(shell.batch.current).toBeNull();
  });

  it("does not import a file whose reading ends after the abort", async () => {
    const read = deferred<Uint8Array>();
    const runImport = vi.fn(importAsDocument);
    const { shell, names } = fakeShell(runImport);
    const running = importFiles(shell, [entry("a.xml", 10, () => read.promise), entry("b.xml")]);
    abortImport(shell);
    read.resolve(new Uint8Array(10));
    await running;
    expect(runImport).not.toHaveBeenCalled();
    expect(names()).toEqual([]);
  });
});

describe("reading ahead", () => {
  /** An import that waits to be released, and a log of what happened in which order. */
  function gatedShell(open: ImportedDocument[] = []) {
    const log: string[] = [];
    const gates = new Map<string, ReturnType<typeof deferred<void>>>();
    let running = 0;
    let most = 0;
    const runImport: RunImport = async (filename, bytes, signal) => {
      running += 1;
      most = Math.max(most, running);
      log.push(`import ${filename}`);
      const gate = deferred<void>();
      gates.set(filename, gate);
      const aborted = new Promise<never>((_resolve, reject) =>
        signal.addEventListener("abort", () =>
          reject(new DOMException("Import abgebrochen", "AbortError")),
        ),
      );
      try {
        await Promise.race([gate.promise, aborted]);
        return await importAsDocument(filename, bytes, signal);
      } finally {
        running -= 1;
      }
    };
    const reading = (name: string, size = 10) =>
      entry(name, size, async () => {
        log.push(`read ${name}`);
        return new Uint8Array(size);
      });
    const fake = fakeShell(runImport, open);
    const release = async (name: string) => {
      await vi.waitFor(() => expect(gates.has(name)).toBe(true));
      gates.get(name)!.resolve();
    };
    return { ...fake, log, reading, release, most: () => most };
  }

  it("reads the next file while the current one is imported, one import at a time", async () => {
    const { shell, log, reading, release, names, most } = gatedShell();
    const running = importFiles(shell, [reading("a.xml"), reading("b.xml"), reading("c.xml")]);
    await vi.waitFor(() => expect(log).toEqual(["read a.xml", "import a.xml", "read b.xml"]));
    await release("a.xml");
    await vi.waitFor(() => expect(log.at(-1)).toBe("read c.xml"));
    await release("b.xml");
    await release("c.xml");
    await running;
    expect(log).toEqual([
      "read a.xml",
      "import a.xml",
      "read b.xml",
      "import b.xml",
      "read c.xml",
      "import c.xml",
    ]);
    expect(names()).toEqual(["a.xml", "b.xml", "c.xml"]);
    expect(most()).toBe(1);
  });

  it.each([
    { why: "over 25 MiB", size: 30 * MiB, open: 0, toast: tooLarge("b.xml") },
    {
      why: "past the session limit",
      size: MiB,
      open: 148.5 * MiB,
      toast: refused("b.xml", SESSION_LIMIT),
    },
  ])("does not read a next file $why", async ({ size, open, toast }) => {
    const documents = open > 0 ? [sessionDocument({ key: "open", bytes: open })] : [];
    const { shell, log, reading, release, toasts } = gatedShell(documents);
    // a.xml takes the session to 149.5 MiB, so b.xml would go past 150 MiB.
    const running = importFiles(shell, [reading("a.xml", MiB), reading("b.xml", size)]);
    await release("a.xml");
    await running;
    expect(log).toEqual(["read a.xml", "import a.xml"]);
    expect(toasts.at(-1)).toBe(toast);
  });

  it("reads a large next file only when its turn comes", async () => {
    const { shell, log, reading, release, names } = gatedShell();
    const running = importFiles(shell, [reading("a.xml"), reading("gross.pdf", 3 * MiB)]);
    // A read ahead would have started with the import of a.xml.
    await vi.waitFor(() => expect(log).toEqual(["read a.xml", "import a.xml"]));
    await release("a.xml");
    await release("gross.pdf");
    await running;
    expect(log).toEqual(["read a.xml", "import a.xml", "read gross.pdf", "import gross.pdf"]);
    expect(names()).toEqual(["a.xml", "gross.pdf"]);
  });

  it("brings in no file read ahead when the batch is aborted", async () => {
    const settled: [string, ImportedDocument | null][] = [];
    const { shell, log, reading, names } = gatedShell();
    shell.track = {
      started: () => undefined,
      settled: (settledEntry, document) => settled.push([settledEntry.name, document]),
    };
    const running = importFiles(shell, [reading("a.xml"), reading("b.xml")]);
    await vi.waitFor(() => expect(log.at(-1)).toBe("read b.xml"));
    abortImport(shell);
    await running;
    expect(log).toEqual(["read a.xml", "import a.xml", "read b.xml"]);
    expect(names()).toEqual([]);
    expect(settled).toEqual([
      ["a.xml", null],
      ["b.xml", null],
    ]);
  });

  it("names a file read ahead whose reading failed, when its turn comes", async () => {
    const { shell, log, reading, release, names, toasts } = gatedShell();
    const broken = entry("kaputt.xml", 10, () => {
      log.push("read kaputt.xml");
      throw new Error("NotReadableError");
    });
    const running = importFiles(shell, [reading("a.xml"), broken, reading("c.xml")]);
    await vi.waitFor(() => expect(log.at(-1)).toBe("read kaputt.xml"));
    expect(toasts).toEqual([]);
    await release("a.xml");
    await release("c.xml");
    await running;
    expect(names()).toEqual(["a.xml", "c.xml"]);
    expect(toasts).toEqual([unreadable("kaputt.xml")]);
  });
});
