import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Report } from "../../engine/shared";
import { invoice } from "../../engine/testing/invoice-fixture";
import type { ValidationWorkerRequest } from "../protocol";
import { kositResult } from "../testing/reports";
import { runValidationWorker, type ValidationWorker } from "./run-worker";

/** A worker that records what it gets; the test answers for it. */
class FakeWorker implements ValidationWorker {
  posted: ValidationWorkerRequest[] = [];
  terminated = 0;
  private listeners = {
    message: [] as ((event: MessageEvent<unknown>) => void)[],
    error: [] as ((event: Event) => void)[],
  };

  postMessage(message: ValidationWorkerRequest): void {
    this.posted.push(structuredClone(message));
  }
  terminate(): void {
    this.terminated++;
  }
  addEventListener(type: "message" | "error", listener: (event: never) => void): void {
    (this.listeners[type] as unknown[]).push(listener);
  }
  reply(data: unknown): void {
    for (const listener of this.listeners.message) listener({ data } as MessageEvent<unknown>);
  }
  fail(): void {
    for (const listener of this.listeners.error) listener(new Event("error"));
  }
}

const report = { checkedAt: "2026-01-01T00:00:00.000Z" } as Report;
const subject = invoice({
  xml: "<Invoice/>",
  fields: [{ path: "x", value: "1" }] as never,
  attachments: [{ name: "a.pdf" }] as never,
});

describe("runValidationWorker", () => {
  let worker: FakeWorker;
  beforeEach(() => {
    vi.useFakeTimers();
    worker = new FakeWorker();
  });
  afterEach(() => vi.useRealTimers());

  const run = (withResult = true) =>
    runValidationWorker(
      subject,
      true,
      withResult ? kositResult("<r/>", "XRechnung") : undefined,
      () => worker,
    );

  it("posts the invoice without fields, XML and attachments, and resolves with the report", async () => {
    const pending = run();
    expect(worker.posted).toEqual([
      {
        invoice: { ...subject, fields: [], xml: "", attachments: [] },
        isPdf: true,
        result: kositResult("<r/>", "XRechnung"),
      },
    ]);
    // The session's invoice keeps what the worker is not sent.
    expect(subject.xml).toBe("<Invoice/>");
    worker.reply({ report });
    await expect(pending).resolves.toBe(report);
    expect(worker.terminated).toBe(1);
  });

  it("posts no result for a purely local report", async () => {
    const pending = run(false);
    expect(worker.posted[0]).not.toHaveProperty("result");
    worker.reply({ report });
    await pending;
  });

  it.each([
    [
      "the worker's error text",
      () => worker.reply({ error: "Der Bericht taugt nicht." }),
      "Der Bericht taugt nicht.",
    ],
    ["a worker error event", () => worker.fail(), "Berichtsauswertung fehlgeschlagen."],
    [
      "a reply of another shape",
      () => worker.reply("report"),
      "Berichtsauswertung fehlgeschlagen.",
    ],
    [
      "an empty error text",
      () => worker.reply({ error: "" }),
      "Berichtsauswertung fehlgeschlagen.",
    ],
    [
      "no reply within 30 seconds",
      () => vi.advanceTimersByTime(30000),
      "Berichtsauswertung hat das Zeitlimit überschritten.",
    ],
  ])("fails with %s and ends the worker", async (_name, act, text) => {
    const pending = run();
    act();
    await expect(pending).rejects.toThrow(text);
    expect(worker.terminated).toBe(1);
    // Whatever comes later is ignored.
    worker.reply({ report });
    vi.advanceTimersByTime(60000);
    expect(worker.terminated).toBe(1);
  });

  it("waits the full 30 seconds", async () => {
    const pending = run();
    vi.advanceTimersByTime(29999);
    worker.reply({ report });
    await expect(pending).resolves.toBe(report);
  });

  it("fails when no worker can be started", async () => {
    await expect(
      runValidationWorker(subject, false, undefined, () => {
        throw new Error("refused");
      }),
    ).rejects.toThrow("Berichtsauswertung fehlgeschlagen.");
  });
});
