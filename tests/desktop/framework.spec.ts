// The webview framework on a page of its own (the probe program): module
// workers, dynamic imports and module graphs from the custom scheme, the
// bridge's replies and events, and the single-instance hand-over.
import { afterAll, beforeAll, expect, test } from "vitest";
import { mkdtempSync, readFileSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  DesktopEnvironment,
  DesktopSession,
  probeBinary,
} from "./support/desktop";
import { processesNamed } from "./support/processes";

let session: DesktopSession;

beforeAll(async () => {
  session = await DesktopSession.start({ binary: probeBinary });
  await session.waitFor(
    "document.getElementById('state').textContent.startsWith('ready')",
  );
});

afterAll(async () => {
  await session?.close();
});

test("the page's module graph loads from the embedded files", async () => {
  expect(
    await session.execute<string>(
      "return document.getElementById('state').textContent;",
    ),
  ).toBe("ready: shared module");
});

test("a module worker and a dynamic import load", async () => {
  const worker = await session.executeAsync<string>(`
    const done = arguments[arguments.length - 1];
    const worker = new Worker("./worker.js", { type: "module" });
    worker.onmessage = (event) => { done(event.data); worker.terminate(); };
    worker.onerror = (event) => done("error: " + (event.message || "worker failed"));
    worker.postMessage("ping");
  `);
  expect(worker).toBe("worker got ping and shared module");
  const lazy = await session.executeAsync<string>(`
    const done = arguments[arguments.length - 1];
    import("./lazy.js").then((m) => done(m.loadedLazily), (e) => done("error: " + e));
  `);
  expect(lazy).toBe("lazy with shared module");
});

test("commands resolve with their JSON value and reject with the plain text", async () => {
  const results = await session.executeAsync<unknown[]>(`
    const done = arguments[arguments.length - 1];
    const host = window.__RAVELIN_HOST__;
    const settle = (p) => p.then((v) => ["resolved", v], (e) => ["rejected", typeof e, e]);
    Promise.all([
      settle(host.invoke("probe_echo", { text: "Grüße", n: [1, 2] })),
      settle(host.invoke("probe_echo")),
      settle(host.invoke("probe_fail")),
      settle(host.invoke("probe_blocking")),
      settle(host.invoke("Probe_echo")),
    ]).then(done);
  `);
  expect(results).toEqual([
    ["resolved", { text: "Grüße", n: [1, 2] }],
    ["resolved", {}],
    ["rejected", "string", "Datei nicht lesbar."],
    ["resolved", 42],
    ["rejected", "string", "command `Probe_echo` not found"],
  ]);
});

test("events reach every listener until it ends its subscription", async () => {
  const seen = await session.executeAsync<unknown>(`
    const done = arguments[arguments.length - 1];
    const host = window.__RAVELIN_HOST__;
    const got = { a: [], b: [] };
    (async () => {
      const stopA = await host.listen("probe-event", (e) => got.a.push(e.payload));
      const stopB = await host.listen("probe-event", (e) => got.b.push(e.payload));
      await host.invoke("probe_emit", { event: "probe-event", payload: { n: 1 } });
      await new Promise((r) => setTimeout(r, 100));
      await stopA();
      await host.invoke("probe_emit", { event: "probe-event", payload: null });
      await new Promise((r) => setTimeout(r, 100));
      await stopB();
      await host.invoke("probe_emit", { event: "probe-event", payload: 3 });
      await new Promise((r) => setTimeout(r, 100));
      done(got);
    })().catch((e) => done(String(e)));
  `);
  expect(seen).toEqual({ a: [{ n: 1 }], b: [{ n: 1 }, null] });
});

test("a second launch hands its arguments and working directory to the running instance", async () => {
  await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__handOver = [];
    window.__RAVELIN_HOST__.listen("probe-second-instance", (e) => window.__handOver.push(e.payload))
      .then(() => done(true));
  `);
  const folder = realpathSync(mkdtempSync(join(tmpdir(), "ravelin-probe-")));
  const args = ["-x", "a.xml", "b c.pdf", "--gapplication-service", ""];
  const launch = await session.environment.launch(probeBinary, args, folder);
  expect(launch.code).toBe(0);
  await session.waitFor("window.__handOver.length === 1");
  const [handOver] = await session.execute<{ args: string[]; cwd: string }[]>(
    "return window.__handOver;",
  );
  expect(handOver!.args).toEqual([probeBinary, ...args]);
  expect(handOver!.cwd).toBe(folder);
});

test("the web process paints with the CPU unless the environment says otherwise", async () => {
  const environment = await DesktopEnvironment.start();
  // Whatever the shell running the tests chose.
  delete environment.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING;
  const paintingOf = async (env: Record<string, string>) => {
    const program = environment.start(probeBinary, [], environment.home, env);
    try {
      for (let attempt = 0; attempt < 200; ++attempt) {
        const [web] = processesNamed(program.pid, "WebKitWebProcess");
        if (web !== undefined)
          return readFileSync(`/proc/${web}/environ`, "utf8")
            .split("\0")
            .filter((entry) =>
              entry.startsWith("WEBKIT_SKIA_ENABLE_CPU_RENDERING="),
            );
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      throw new Error("no web process");
    } finally {
      await program.stop();
    }
  };
  try {
    expect(await paintingOf({})).toEqual([
      "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1",
    ]);
    expect(await paintingOf({ WEBKIT_SKIA_ENABLE_CPU_RENDERING: "0" })).toEqual(
      ["WEBKIT_SKIA_ENABLE_CPU_RENDERING=0"],
    );
  } finally {
    await environment.close();
  }
});
