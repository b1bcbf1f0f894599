// The self-update end to end: the real program, built with the test update
// configuration, asks the local update server for a signed offer, downloads
// and verifies its package, and the page sees the status answers and the
// "app-update-progress" events in order.
import { afterAll, beforeAll, expect, test } from "vitest";
import { spawn, type ChildProcess } from "node:child_process";
import {
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { DesktopSession, probeBinary, repoRoot } from "./support/desktop";

const buildDir = dirname(probeBinary);
const program = join(buildDir, "ravelin_update_e2e");
const serverBinary = join(buildDir, "ravelin_update_test_server");
const port = readFileSync(join(buildDir, "update-e2e", "port"), "utf8").trim();

interface Progress {
  received: number;
  total: number;
}
type Settled = ["resolved", unknown] | ["rejected", string, unknown];

let server: ChildProcess;
let work: string;
let packageSize = 0;
let session: DesktopSession;

async function invoke(command: string, args?: unknown): Promise<Settled> {
  return session.executeAsync<Settled>(
    `
    const done = arguments[arguments.length - 1];
    const [command, args] = arguments;
    window.__RAVELIN_HOST__.invoke(command, args ?? undefined).then(
      (value) => done(["resolved", value]),
      (error) => done(["rejected", typeof error, error]),
    );
  `,
    command,
    args ?? null,
  );
}

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), "ravelin-update-server-"));
  server = spawn(
    serverBinary,
    [join(repoRoot, "tests", "update_server", "e2e"), port, work],
    { stdio: ["pipe", "pipe", "inherit"] },
  );
  const ready = await new Promise<string>((resolve, reject) => {
    let text = "";
    server.stdout!.on("data", (chunk: Buffer) => {
      text += chunk.toString("utf8");
      if (text.includes("\n")) resolve(text.trim());
    });
    server.once("exit", (code) =>
      reject(new Error(`server ended with ${code}`)),
    );
  });
  expect(ready.startsWith(`ready https://127.0.0.1:${port} `)).toBe(true);
  packageSize = Number(ready.split(" ")[2]);
  session = await DesktopSession.start({ binary: program });
});

afterAll(async () => {
  await session?.close();
  server?.stdin?.end();
  rmSync(work, { recursive: true, force: true });
});

test("status, check and prepare reach the page with their progress in order", async () => {
  await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__updateEvents = [];
    window.__RAVELIN_HOST__.listen("app-update-progress", (e) => window.__updateEvents.push(e.payload))
      .then(() => done(true));
  `);
  const base = {
    currentVersion: "0.1.3",
    installationEnabled: true,
    verificationKind: "vkz-signed-msi",
    testBuild: false,
    portable: false,
  };
  expect(await invoke("update_status")).toEqual([
    "resolved",
    { state: "idle", ...base, offer: null },
  ]);
  const offer = {
    releaseId: "ravelin-1.2.3",
    version: "1.2.3",
    notes: "Neue Prüfregeln.",
    size: packageSize,
  };
  // (The key order of the records is the host tests' matter: the WebDriver
  // round trip does not keep it.)
  expect(await invoke("check_updates")).toEqual([
    "resolved",
    { state: "available", ...base, offer },
  ]);
  const prepared = await invoke("prepare_update", {
    releaseId: "ravelin-1.2.3",
  });
  expect(prepared).toEqual(["resolved", { state: "ready", ...base, offer }]);

  const events = await session.execute<Progress[]>(
    "return window.__updateEvents;",
  );
  // The package comes slowly: several thinned events, the last one complete.
  expect(events.length).toBeGreaterThanOrEqual(2);
  for (const [i, event] of events.entries()) {
    expect(Object.keys(event).sort()).toEqual(["received", "total"]);
    expect(event.total).toBe(packageSize);
    if (i > 0) expect(event.received).toBeGreaterThan(events[i - 1]!.received);
  }
  expect(events.at(-1)!.received).toBe(packageSize);

  const updates = join(
    session.environment.home,
    "data",
    "org.example.ravelin",
    "updates-v1",
  );
  const folders = readdirSync(updates).filter((name) =>
    name.startsWith("download-"),
  );
  expect(folders).toHaveLength(1);
  expect(folders[0]).toMatch(/^download-.{6}$/);
  expect(existsSync(join(updates, folders[0]!, "setup.msi"))).toBe(true);
  expect(existsSync(join(updates, "sequences.json"))).toBe(true);
});
