import { describe, expect, it } from "vitest";
import type { ImportedDocument } from "../../engine/shared";
import type { HostBridge } from "../../host";
import { deferred, sessionDocument } from "../shell/fixtures";
import type { IntakeEntry } from "./intake";
import { createSessionAccount } from "./sessionAccount";

const address = (name: string) => `ravelin://localhost/intake/${name}`;
const hostEntry = (name: string): IntakeEntry => ({
  name: `${name}.xml`,
  size: 1,
  read: async () => new Uint8Array(1),
  address: address(name),
});

/** A desktop host that records each account; `answer` decides how each call ends. */
function accountHost(answer: () => Promise<unknown> = async () => null) {
  const calls: unknown[] = [];
  const host: HostBridge = {
    inDesktopShell: () => true,
    invokeCommand: (command, args) => {
      if (command === "intake_session") calls.push(args);
      return answer();
    },
    subscribeHostEvent: async () => () => undefined,
  };
  const documents: ImportedDocument[] = [];
  const account = createSessionAccount(host, () => documents);
  /** Imports `name` as far as the session is concerned. */
  const settle = (name: string) => {
    const document = sessionDocument({ key: name });
    documents.push(document);
    account.tracker.settled(hostEntry(name), document);
  };
  return { calls, account, documents, settle };
}

/** Lets the pending reports go out. */
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the session account", () => {
  it("tells the host of a file that settled and the next one started in one report", async () => {
    const { calls, account, settle } = accountHost();
    account.tracker.started(hostEntry("a"));
    settle("a");
    account.tracker.started(hostEntry("b"));
    await settled();
    expect(calls).toEqual([{ open: [address("a")], working: address("b"), dropped: [] }]);
    // The page then shows a.xml; the host already knows all that matters meanwhile.
    account.show("a");
    await settled();
    expect(calls).toHaveLength(1);
    settle("b");
    await settled();
    expect(calls.at(-1)).toEqual({
      open: [address("a"), address("b")],
      working: address("a"),
      dropped: [],
    });
    expect(calls).toHaveLength(2);
  });

  it("sends one report at a time, then the latest account", async () => {
    const first = deferred<unknown>();
    let answered = 0;
    const { calls, account, settle } = accountHost(() =>
      answered++ === 0 ? first.promise : Promise.resolve(null),
    );
    settle("a");
    await settled();
    settle("b");
    settle("c");
    account.show("c");
    await settled();
    expect(calls).toHaveLength(1);
    first.resolve(null);
    await settled();
    expect(calls).toEqual([
      { open: [address("a")], working: null, dropped: [] },
      { open: [address("a"), address("b"), address("c")], working: address("c"), dropped: [] },
    ]);
  });

  it("sends an account again that the host failed to take, and every dropped file", async () => {
    let fail = true;
    const { calls, account, settle } = accountHost(async () => {
      if (fail) throw new Error("Host nicht erreichbar");
      return null;
    });
    settle("a");
    await settled();
    fail = false;
    account.report();
    await settled();
    expect(calls).toHaveLength(2);
    expect(calls[1]).toEqual(calls[0]);
    account.tracker.settled(hostEntry("weg"), null);
    await settled();
    expect(calls.at(-1)).toEqual({
      open: [address("a")],
      working: null,
      dropped: [address("weg")],
    });
  });

  it("tells a browser page's host nothing", async () => {
    const calls: unknown[] = [];
    const host: HostBridge = {
      inDesktopShell: () => false,
      invokeCommand: async (_command, args) => calls.push(args),
      subscribeHostEvent: async () => () => undefined,
    };
    const account = createSessionAccount(host, () => []);
    account.report();
    account.tracker.settled(hostEntry("a"), sessionDocument({ key: "a" }));
    await settled();
    expect(calls).toEqual([]);
  });
});
