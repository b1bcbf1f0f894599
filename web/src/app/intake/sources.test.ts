import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../shell/fixtures";
import type { IntakeEntry } from "./intake";
import { PENDING_FAILED, PICK_FAILED, SAMPLE_FAILED } from "./messages";
import {
  browserFileEntries,
  loadSample,
  hostFileEntries,
  openHostFiles,
  SAMPLE_NAME,
  takePendingFiles,
} from "./sources";
import type { HostBridge, HostEventHandler } from "../../host";

type Handler = HostEventHandler;

function fakeHost(answers: Record<string, () => Promise<unknown>>) {
  const handlers: Handler[] = [];
  const subscription = deferred<() => void>();
  const unsubscribe = vi.fn();
  const host: Pick<HostBridge, "invokeCommand" | "subscribeHostEvent"> = {
    invokeCommand: vi.fn(async (command: string) => {
      const answer = answers[command];
      if (!answer) throw new Error(`unexpected ${command}`);
      return answer();
    }),
    subscribeHostEvent: vi.fn(async (_event: string, handler: Handler) => {
      handlers.push(handler);
      await subscription.promise;
      return unsubscribe;
    }),
  };
  const ready = () => subscription.resolve(unsubscribe);
  return { host, handlers, ready, unsubscribe };
}

// What the host's addresses serve, each once, like the program's scheme.
const served = new Map<string, Uint8Array>();
let nextAddress = 0;
const hostFetch = vi.fn(async (address: string | URL | Request) => {
  const bytes = served.get(String(address));
  served.delete(String(address));
  return bytes === undefined
    ? new Response("", { status: 404 })
    : new Response(new Blob([new Uint8Array(bytes)]));
});
beforeEach(() => {
  served.clear();
  vi.stubGlobal("fetch", hostFetch);
});
afterEach(() => vi.unstubAllGlobals());

/** A file as the host offers it: name, size and a one-time address. */
const picked = (name: string, bytes: number[]) => {
  const address = `ravelin://localhost/intake/${(nextAddress++).toString(16).padStart(32, "0")}`;
  served.set(address, new Uint8Array(bytes));
  return { name, size: bytes.length, address };
};

describe("entries", () => {
  it("turns the host's files into entries with their stated sizes, fetched when read", async () => {
    const a = picked("a.xml", [60, 97, 47, 62]);
    const entries = hostFileEntries([a, picked("leer.pdf", [])]);
    expect(entries.map(({ name, size, address }) => [name, size, address])).toEqual([
      ["a.xml", 4, a.address],
      ["leer.pdf", 0, expect.stringMatching(/^ravelin:\/\/localhost\/intake\//)],
    ]);
    expect(hostFetch).not.toHaveBeenCalled();
    expect(await entries[0]!.read()).toEqual(new Uint8Array([60, 97, 47, 62]));
    // An address serves once.
    await expect(entries[0]!.read()).rejects.toThrow();
  });

  it("keeps a refused file as an entry that names its reason", () => {
    const [refused, good] = hostFileEntries([
      { name: "notiz.txt", error: "Nur XML- und PDF-Dateien dürfen geöffnet werden." },
      picked("gut.xml", [1]),
    ]);
    expect(refused).toMatchObject({
      name: "notiz.txt",
      refusal: "Nur XML- und PDF-Dateien dürfen geöffnet werden.",
    });
    expect(good!.refusal).toBeUndefined();
  });

  it("reads a body of several pieces into one buffer and gives each piece back once copied", async () => {
    const pieces = [new Uint8Array([1, 2, 3]), new Uint8Array([4]), new Uint8Array([5, 6])];
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const piece of pieces) controller.enqueue(piece);
        controller.close();
      },
    });
    const fetchFile = vi.fn(() => Promise.resolve(new Response(body)));
    const address = "ravelin://localhost/intake/" + "a".repeat(32);
    const [entry] = hostFileEntries([{ name: "teile.pdf", size: 6, address }], fetchFile);
    const bytes = await entry!.read();
    expect(bytes).toEqual(new Uint8Array([1, 2, 3, 4, 5, 6]));
    expect(bytes.buffer.byteLength).toBe(6);
    expect(pieces.map((piece) => piece.buffer.byteLength)).toEqual([0, 0, 0]);
  });

  it("fails the reading of a file whose body is not the stated size", async () => {
    const file = picked("kurz.xml", [1, 2]);
    const [entry] = hostFileEntries([{ ...file, size: 3 }]);
    await expect(entry!.read()).rejects.toThrow();
  });

  it.each([
    ["no list", { name: "a.xml", size: 1, address: "x" }],
    ["a file without an address", [{ name: "a.xml", size: 1 }]],
    ["a name that is no text", [{ name: 1, size: 1, address: "x" }]],
    ["a size that is no whole number", [{ name: "a.xml", size: 1.5, address: "x" }]],
    ["a negative size", [{ name: "a.xml", size: -1, address: "x" }]],
    ["bytes instead of an address", [{ name: "a.xml", bytes: "PGEvPg==" }]],
  ])("refuses %s", (_name, result) => {
    expect(() => hostFileEntries(result)).toThrow();
  });

  it("reads browser files whole", async () => {
    const file = new File(["<a/>"], "b.xml", { type: "text/xml" });
    const [entry] = browserFileEntries([file]);
    expect(entry).toMatchObject({ name: "b.xml", size: 4 });
    expect(new TextDecoder().decode(await entry!.read())).toBe("<a/>");
  });
});

describe("openHostFiles", () => {
  it("imports the chosen files, also an empty choice", async () => {
    const importEntries = vi.fn(async (_entries: readonly IntakeEntry[]) => undefined);
    const toast = vi.fn();
    const { host } = fakeHost({ pick_files: async () => [picked("a.xml", [1])] });
    await openHostFiles(host, importEntries, toast);
    expect(importEntries.mock.calls[0]![0].map((entry) => entry.name)).toEqual(["a.xml"]);

    const cancelled = fakeHost({ pick_files: async () => [] });
    await openHostFiles(cancelled.host, importEntries, toast);
    expect(importEntries).toHaveBeenLastCalledWith([]);
    expect(toast).not.toHaveBeenCalled();
  });

  it("shows its own text when the dialog command fails", async () => {
    const importEntries = vi.fn(async () => undefined);
    const toast = vi.fn();
    const { host } = fakeHost({
      pick_files: async () => Promise.reject("Maximal 50 Dateien pro Import."),
    });
    await openHostFiles(host, importEntries, toast);
    expect(toast).toHaveBeenCalledWith(PICK_FAILED);
    expect(importEntries).not.toHaveBeenCalled();
  });
});

describe("takePendingFiles", () => {
  it("fetches at once, then after every hand-over event, until stopped", async () => {
    const batches = [[picked("start.xml", [1])], [], [picked("zweiter.xml", [2])]];
    const { host, handlers, ready, unsubscribe } = fakeHost({
      take_pending: async () => batches.shift() ?? [],
    });
    const imported: string[][] = [];
    const importEntries = vi.fn(async (entries: readonly IntakeEntry[]) => {
      imported.push(entries.map((entry) => entry.name));
    });
    const { stop } = takePendingFiles(host, importEntries, vi.fn());
    // The first fetch does not wait for the subscription.
    await vi.waitFor(() => expect(imported).toEqual([["start.xml"]]));
    ready();
    await vi.waitFor(() => expect(handlers).toHaveLength(1));
    handlers[0]!({ event: "invoices-pending", id: 1, payload: null });
    handlers[0]!({ event: "invoices-pending", id: 1, payload: null });
    // After every hand-over it takes again until the host has nothing left.
    await vi.waitFor(() => expect(host.invokeCommand).toHaveBeenCalledTimes(4));
    // An empty hand-over imports nothing.
    await vi.waitFor(() => expect(imported).toEqual([["start.xml"], ["zweiter.xml"]]));
    await Promise.resolve();
    stop();
    expect(unsubscribe).toHaveBeenCalledTimes(1);
  });

  it("unsubscribes at once when stopped before the subscription is ready", async () => {
    const { host, ready, unsubscribe } = fakeHost({ take_pending: async () => [] });
    const { stop } = takePendingFiles(
      host,
      vi.fn(async () => undefined),
      vi.fn(),
    );
    stop();
    expect(unsubscribe).not.toHaveBeenCalled();
    ready();
    await vi.waitFor(() => expect(unsubscribe).toHaveBeenCalledTimes(1));
  });

  it("shows its own text when the hand-over fails", async () => {
    const toast = vi.fn();
    const { host } = fakeHost({
      take_pending: async () => Promise.reject("Datei ist nicht erreichbar."),
    });
    takePendingFiles(
      host,
      vi.fn(async () => undefined),
      toast,
    );
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith(PENDING_FAILED));
  });

  it("leaves the files with the host while a batch runs and takes them all when it ends", async () => {
    // The host's list: every launch adds a file, every take empties it.
    const waiting: ReturnType<typeof picked>[] = [picked("start.xml", [1])];
    const { host, handlers, ready } = fakeHost({
      take_pending: async () => waiting.splice(0),
    });
    ready();
    let running = false;
    const finish = deferred<void>();
    const imported: string[][] = [];
    const importEntries = vi.fn(async (entries: readonly IntakeEntry[]) => {
      imported.push(entries.map((entry) => entry.name));
      running = true;
      await finish.promise;
      running = false;
    });
    const intake = takePendingFiles(host, importEntries, vi.fn(), () => running);
    await vi.waitFor(() => expect(handlers).toHaveLength(1));
    await vi.waitFor(() => expect(running).toBe(true));
    for (let launch = 0; launch < 30; ++launch) {
      waiting.push(picked(`r${launch}.xml`, [launch]));
      handlers[0]!({ event: "invoices-pending", id: 1, payload: null });
    }
    await Promise.resolve();
    // Nothing was taken while the batch ran.
    expect(host.invokeCommand).toHaveBeenCalledTimes(1);
    expect(waiting).toHaveLength(30);
    finish.resolve();
    intake.batchEnded();
    await vi.waitFor(() => expect(imported).toHaveLength(2));
    expect(imported[1]).toEqual(Array.from({ length: 30 }, (_, i) => `r${i}.xml`));
    expect(waiting).toEqual([]);
  });

  it("keeps files taken just before another batch started and imports them after it", async () => {
    const answer = deferred<unknown>();
    let takes = 0;
    const { host } = fakeHost({
      take_pending: () => (takes++ === 0 ? answer.promise : Promise.resolve([])),
    });
    let running = false;
    const importEntries = vi.fn(async () => undefined);
    const intake = takePendingFiles(host, importEntries, vi.fn(), () => running);
    // A drop starts its batch while the fetch is on its way.
    running = true;
    answer.resolve([picked("spaet.xml", [1])]);
    await answer.promise;
    await Promise.resolve();
    expect(importEntries).not.toHaveBeenCalled();
    running = false;
    intake.batchEnded();
    await vi.waitFor(() => expect(importEntries).toHaveBeenCalledTimes(1));
    // Then it asks whether more waits.
    await vi.waitFor(() => expect(host.invokeCommand).toHaveBeenCalledTimes(2));
  });

  it("does not import after the shell is gone", async () => {
    const answer = deferred<unknown>();
    const { host } = fakeHost({ take_pending: () => answer.promise });
    const importEntries = vi.fn(async () => undefined);
    const { stop } = takePendingFiles(host, importEntries, vi.fn());
    stop();
    answer.resolve([picked("spaet.xml", [1])]);
    await answer.promise;
    await Promise.resolve();
    expect(importEntries).not.toHaveBeenCalled();
  });
});

describe("loadSample", () => {
  it("imports the fetched sample under its session name", async () => {
    const importEntries = vi.fn(async (_entries: readonly IntakeEntry[]) => undefined);
    const fetchFile = vi.fn(async () => new Response("<Invoice/>"));
    await loadSample(importEntries, vi.fn(), fetchFile);
    expect(fetchFile).toHaveBeenCalledWith("./beispiel.xml");
    const [entry] = importEntries.mock.calls[0]![0];
    expect(entry).toMatchObject({ name: SAMPLE_NAME, size: 10 });
    expect(SAMPLE_NAME).toBe("VKZ-Beispielrechnung.xml");
  });

  it.each([
    ["the request fails", async () => Promise.reject(new TypeError("Failed to fetch"))],
    ["the status is no success", async () => new Response("", { status: 404 })],
  ])("shows its text when %s", async (_name, fetchFile) => {
    const importEntries = vi.fn(async () => undefined);
    const toast = vi.fn();
    await loadSample(importEntries, toast, fetchFile);
    expect(toast).toHaveBeenCalledWith(SAMPLE_FAILED);
    expect(importEntries).not.toHaveBeenCalled();
  });
});
