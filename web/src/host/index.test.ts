// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  BRIDGE_GLOBAL,
  type CommandArgs,
  type HostEventHandler,
  type InstalledBridge,
} from "./bridge";
import {
  desktopHost,
  holdHostSubscription,
  inDesktopShell,
  invokeCommand,
  subscribeHostEvent,
} from "./index";

// Counts when the command and event modules are first loaded.
const loads = vi.hoisted(() => ({ core: 0, event: 0 }));
vi.mock("./core", async (importOriginal) => {
  loads.core += 1;
  return importOriginal();
});
vi.mock("./event", async (importOriginal) => {
  loads.event += 1;
  return importOriginal();
});

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

// Stands in for the script that the host injects.
class FakeBridge implements InstalledBridge {
  calls: { command: string; args: CommandArgs | undefined; argCount: number }[] = [];
  replies = new Map<string, () => Promise<unknown>>();
  handlers = new Map<number, { event: string; handler: HostEventHandler }>();
  ended: number[] = [];
  listenGate: Deferred<void> | undefined;
  private nextId = 1;

  invoke(command: string, args?: CommandArgs): Promise<unknown> {
    // Counted through `arguments`: "no argument object" must mean none at all.
    this.calls.push({ command, args, argCount: arguments.length });
    const reply = this.replies.get(command);
    return reply ? reply() : Promise.reject(`command \`${command}\` not found`);
  }

  async listen(event: string, handler: HostEventHandler): Promise<() => Promise<unknown>> {
    const id = this.nextId++;
    this.handlers.set(id, { event, handler });
    if (this.listenGate) await this.listenGate.promise;
    return () => {
      this.handlers.delete(id);
      this.ended.push(id);
      return Promise.resolve(null);
    };
  }

  emit(event: string, payload: unknown): void {
    for (const [id, entry] of this.handlers) {
      if (entry.event === event) entry.handler({ event, id, payload });
    }
  }
}

let bridge: FakeBridge;

function install(): void {
  Object.defineProperty(window, BRIDGE_GLOBAL, { value: bridge, configurable: true });
}

beforeEach(() => {
  bridge = new FakeBridge();
});

afterEach(() => {
  Reflect.deleteProperty(window, BRIDGE_GLOBAL);
});

describe("inDesktopShell", () => {
  it("is false in a plain browser and true once the bridge is installed", () => {
    expect(inDesktopShell()).toBe(false);
    install();
    expect(inDesktopShell()).toBe(true);
  });
});

describe("invokeCommand", () => {
  it("loads the command module only on first use", async () => {
    expect(loads.core).toBe(0);
    install();
    bridge.replies.set("take_pending", () => Promise.resolve([]));
    await invokeCommand("take_pending");
    await invokeCommand("take_pending");
    expect(loads.core).toBe(1);
  });

  it("passes the name and argument object and resolves with the parsed result", async () => {
    install();
    const result = { engine: "kosit", report: "<r/>", pdfChecked: false };
    bridge.replies.set("validate_invoice", () => Promise.resolve(result));
    const args = { xml: "<Invoice/>", format: "XRechnung" };
    await expect(invokeCommand("validate_invoice", args)).resolves.toEqual(result);
    expect(bridge.calls).toEqual([{ command: "validate_invoice", args, argCount: 2 }]);
  });

  it("sends no argument object for commands without arguments", async () => {
    install();
    bridge.replies.set("pick_files", () =>
      Promise.resolve([{ name: "a.xml", bytes: [60, 97, 47, 62] }]),
    );
    await expect(invokeCommand("pick_files")).resolves.toEqual([
      { name: "a.xml", bytes: [60, 97, 47, 62] },
    ]);
    expect(bridge.calls[0]?.args).toBeUndefined();
  });

  it.each([
    ["take_pending", "Dateizugriff gesperrt."],
    ["pick_files", "Maximal 50 Dateien pro Import."],
  ])("rejects %s with the host's text as a plain string", async (command, text) => {
    install();
    bridge.replies.set(command, () => Promise.reject(text));
    await expect(invokeCommand(command)).rejects.toBe(text);
  });
});

describe("subscribeHostEvent", () => {
  it("delivers the event object and ends with the returned function", async () => {
    expect(loads.event).toBe(0);
    install();
    const payloads: unknown[] = [];
    const end = await subscribeHostEvent<null>("invoices-pending", (e) => payloads.push(e.payload));
    expect(loads.event).toBe(1);
    bridge.emit("invoices-pending", null);
    bridge.emit("app-update-progress", { received: 1, total: 2 });
    expect(payloads).toEqual([null]);
    end();
    bridge.emit("invoices-pending", null);
    expect(payloads).toEqual([null]);
    expect(bridge.ended).toHaveLength(1);
  });
});

// Once its module is loaded (the shipped page loads both with its start
// script), a call reaches the bridge before it returns, not a task later.
describe("calls with the bridge's modules loaded", () => {
  it.each([
    [
      "invokeCommand",
      () => invokeCommand("update_status"),
      () => bridge.calls.map((call) => call.command),
      ["update_status"],
    ],
    [
      "subscribeHostEvent",
      () => subscribeHostEvent("drag-hover", () => undefined),
      () => [...bridge.handlers.values()].map((entry) => entry.event),
      ["drag-hover"],
    ],
  ])("%s reaches the bridge before it returns", async (_name, call, reached, expected) => {
    install();
    bridge.replies.set("update_status", () => Promise.resolve({ state: "unconfigured" }));
    await call();
    bridge.calls = [];
    bridge.handlers.clear();
    const pending = call();
    expect(reached()).toEqual(expected);
    await pending;
  });
});

describe("holdHostSubscription", () => {
  it("ends a subscription given up before it was ready as soon as it is", async () => {
    install();
    bridge.listenGate = deferred<void>();
    const seen: unknown[] = [];
    const giveUp = holdHostSubscription(desktopHost, "invoices-pending", (e) =>
      seen.push(e.payload),
    );
    await vi.waitFor(() => expect(bridge.handlers.size).toBe(1));
    giveUp();
    bridge.emit("invoices-pending", null);
    expect(seen).toEqual([]);
    bridge.listenGate.resolve();
    await vi.waitFor(() => expect(bridge.ended).toHaveLength(1));
    expect(bridge.handlers.size).toBe(0);
  });

  it("keeps a wanted subscription until it is given up", async () => {
    install();
    const seen: unknown[] = [];
    const giveUp = holdHostSubscription(desktopHost, "invoices-pending", (e) =>
      seen.push(e.payload),
    );
    await vi.waitFor(() => expect(bridge.handlers.size).toBe(1));
    await Promise.resolve();
    bridge.emit("invoices-pending", null);
    expect(seen).toEqual([null]);
    expect(bridge.ended).toEqual([]);
    giveUp();
    await vi.waitFor(() => expect(bridge.ended).toHaveLength(1));
    bridge.emit("invoices-pending", null);
    expect(seen).toEqual([null]);
  });
});
