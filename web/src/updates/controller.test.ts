import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UpdatePanelController } from "./controller";
import { progressPercent, startConfirmation } from "./protocol";
import { FakeUpdateHost, offer014, settle, status } from "./testing";

let host: FakeUpdateHost;
let panel: UpdatePanelController;

beforeEach(() => {
  vi.useFakeTimers();
  host = new FakeUpdateHost();
  panel = new UpdatePanelController(host);
});

afterEach(() => {
  panel.unmount();
  vi.useRealTimers();
});

async function mountConfigured(patch = {}) {
  panel.mount();
  await host.answer("update_status", status(patch));
}

/** Runs a check that offers 0.1.4 and returns once it is answered. */
async function checkOffering() {
  void panel.runUpdateCheck();
  await host.answer("check_updates", status({ state: "available", offer: offer014 }));
}

describe("update panel start-up and timers", () => {
  it("with an unaccepted configuration starts no timer and refuses checks", async () => {
    panel.mount();
    await host.answer("update_status", status({ state: "unconfigured" }));
    expect(panel.getSnapshot()).toMatchObject({ state: "unconfigured", configured: false });
    await vi.advanceTimersByTimeAsync(5 * 14_400_000);
    await panel.runUpdateCheck();
    expect(host.commands()).toEqual(["update_status"]);
  });

  it("a refused status is an error for good: no timers, no checks", async () => {
    panel.mount();
    await host.refuse("update_status", "Updatekonfiguration ist ungültig.");
    expect(panel.getSnapshot().state).toBe("error");
    await vi.advanceTimersByTimeAsync(14_400_000);
    expect(host.commands()).toEqual(["update_status"]);
  });

  it("checks ten seconds after start and then every four hours", async () => {
    await mountConfigured();
    expect(panel.getSnapshot().state).toBe("idle");
    await vi.advanceTimersByTimeAsync(9_999);
    expect(host.commands()).toEqual(["update_status"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.commands()).toEqual(["update_status", "check_updates"]);
    expect(panel.getSnapshot().state).toBe("checking");
    await host.answer("check_updates", status({ state: "current" }));
    expect(panel.getSnapshot()).toMatchObject({
      state: "current",
      lastCheckTime: "20.12.2026, 14:05:09",
    });
    await vi.advanceTimersByTimeAsync(14_400_000 - 10_001);
    expect(host.commands()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.commands()).toEqual(["update_status", "check_updates", "check_updates"]);
  });

  it("a check already running makes the first timer's run do nothing", async () => {
    await mountConfigured();
    void panel.runUpdateCheck();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(host.commands()).toEqual(["update_status", "check_updates"]);
    await host.answer("check_updates", status({ state: "current" }));
    // once it has ended, the next run goes ahead
    void panel.runUpdateCheck();
    expect(host.commands()).toEqual(["update_status", "check_updates", "check_updates"]);
  });

  it("after removal ignores late answers and clears both timers", async () => {
    panel.mount();
    panel.unmount();
    await host.answer("update_status", status());
    expect(panel.getSnapshot().state).toBe("initializing");
    await vi.advanceTimersByTimeAsync(14_400_000);
    expect(host.commands()).toEqual(["update_status"]);
  });

  it("a second mount (as React's strict mode does) counts only its own answer", async () => {
    panel.mount();
    panel.unmount();
    panel.mount();
    await host.answer("update_status", status({ state: "unconfigured" }));
    expect(panel.getSnapshot().state).toBe("initializing");
    await host.answer("update_status", status());
    expect(panel.getSnapshot()).toMatchObject({ state: "idle", configured: true });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(host.commands().filter((c) => c === "check_updates")).toHaveLength(1);
  });
});

describe("update panel check, download and start", () => {
  it("takes the offer of a check and forgets it on a refused check", async () => {
    await mountConfigured();
    await checkOffering();
    expect(panel.getSnapshot()).toMatchObject({
      state: "available",
      versionText: "0.1.4",
      notesText: offer014.notes,
      offer: offer014,
    });
    void panel.runUpdateCheck();
    await host.refuse("check_updates");
    expect(panel.getSnapshot()).toMatchObject({
      state: "error",
      offer: null,
      versionText: "0.1.4",
      lastCheckTime: "20.12.2026, 14:05:09",
      operationRunning: false,
    });
  });

  it("downloads with progress and ends ready, releasing the subscription", async () => {
    await mountConfigured();
    await checkOffering();
    void panel.downloadAndVerifyUpdate(false);
    await settle();
    expect(panel.getSnapshot()).toMatchObject({ state: "downloading", progress: null });
    expect(host.calls.at(-1)).toEqual({
      command: "prepare_update",
      args: { releaseId: "ravelin-0.1.4" },
    });
    host.progress(512, 2048);
    expect(panel.getSnapshot().progress).toBe(25);
    host.progress(2048, 2048);
    expect(panel.getSnapshot().progress).toBe(100);
    host.progress(10, 0);
    expect(panel.getSnapshot().progress).toBeNull();
    await host.answer("prepare_update", status({ state: "ready", offer: offer014 }));
    expect(panel.getSnapshot()).toMatchObject({ state: "ready", operationRunning: false });
    expect(host.unsubscribed).toBe(1);
  });

  it("a failed download shows the error, forgets the offer and keeps the notes", async () => {
    await mountConfigured();
    await checkOffering();
    void panel.downloadAndVerifyUpdate(false);
    await settle();
    await host.refuse("prepare_update", "Updatepaket ist ungültig.");
    expect(panel.getSnapshot()).toMatchObject({
      state: "error",
      offer: null,
      notesText: offer014.notes,
    });
    expect(host.unsubscribed).toBe(1);
    await panel.downloadAndVerifyUpdate(false);
    expect(host.commands().filter((c) => c === "prepare_update")).toHaveLength(1);
  });

  it.each([
    ["busy", { installationEnabled: true }, true],
    ["installation not enabled", { installationEnabled: false }, false],
  ])("no download while %s", async (_case, patch, busy) => {
    await mountConfigured(patch);
    void panel.runUpdateCheck();
    await host.answer("check_updates", status({ ...patch, state: "available", offer: offer014 }));
    await panel.downloadAndVerifyUpdate(busy);
    expect(host.commands()).not.toContain("prepare_update");
  });

  async function ready() {
    await mountConfigured();
    await checkOffering();
    void panel.downloadAndVerifyUpdate(false);
    await settle();
    await host.answer("prepare_update", status({ state: "ready", offer: offer014 }));
  }

  it("asks before starting and names the open documents", async () => {
    await ready();
    host.confirmAnswer = false;
    await panel.startVerifiedUpdate(false, 3);
    expect(host.confirmations).toEqual([
      "Die 3 geöffneten Rechnungen werden geschlossen. Bitte benötigte Exporte vorher sichern.\n\n" +
        "App schließen und das geprüfte Installationsprogramm für Version 0.1.4 starten? Bestätigen Sie anschließend die Installation in der Abfrage des Systems.",
    ]);
    expect(panel.getSnapshot().state).toBe("ready");
    expect(host.commands()).not.toContain("start_update");

    host.confirmAnswer = true;
    void panel.startVerifiedUpdate(false, 0);
    await settle();
    expect(host.confirmations[1]).toMatch(
      /^App schließen und das geprüfte Installationsprogramm für Version 0\.1\.4 starten\?/,
    );
    expect(panel.getSnapshot().state).toBe("starting");
    expect(host.calls.at(-1)).toEqual({
      command: "start_update",
      args: { releaseId: "ravelin-0.1.4" },
    });
    await host.refuse("start_update", "Update konnte nicht gestartet werden.");
    expect(panel.getSnapshot()).toMatchObject({
      state: "error",
      offer: null,
      operationRunning: false,
    });
  });

  it("starts nothing while busy", async () => {
    await ready();
    await panel.startVerifiedUpdate(true, 0);
    expect(host.confirmations).toEqual([]);
  });

  it("a scheduled check in ready goes back to available", async () => {
    await ready();
    await vi.advanceTimersByTimeAsync(14_400_000);
    await host.answer("check_updates", status({ state: "available", offer: offer014 }));
    expect(panel.getSnapshot().state).toBe("available");
  });
});

describe("update panel texts", () => {
  it.each([
    [512, 2048, 25],
    [2048, 2048, 100],
    [1, 200, 1], // 0.5 % rounds up
    [3000, 2048, 100],
    [5, 0, null],
  ])("%i of %i bytes is %s percent", (received, total, percent) => {
    expect(progressPercent({ received, total })).toBe(percent);
  });

  it("the confirmation without open documents starts with the question", () => {
    expect(startConfirmation(0, "0.1.4")).toBe(
      "App schließen und das geprüfte Installationsprogramm für Version 0.1.4 starten? Bestätigen Sie anschließend die Installation in der Abfrage des Systems.",
    );
  });
});
