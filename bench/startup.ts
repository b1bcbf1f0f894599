// Start-up of the desktop program: time from exec until the page has loaded
// and until the page's first bridge message, and the memory of all of the
// program's processes (host, web, network) once it has started. Median of 5
// runs each, for the viewer and for the framework's probe program (a trivial
// page on the same framework) as the baseline, the two taking turns.
// Run: make host-bench
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import type { Readable } from "node:stream";
import {
  DesktopEnvironment,
  probeBinary,
  ravelinBinary,
} from "../tests/desktop/support/desktop";

const RUNS = 5;
const SETTLE_MS = 1000;
const GUARD_MS = 15000;

interface Sample {
  loadedMs: number;
  messageMs: number | null;
  rssKiB: number;
  pssKiB: number;
  byProcess: Map<string, number>;
  pssByProcess: Map<string, number>;
}

function statusField(pid: number, field: string): number {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(status);
  return match ? Number(match[1]) : 0;
}

function pss(pid: number): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const match = /^Pss:\s+(\d+) kB/m.exec(rollup);
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

/** The process and all its descendants, by parent links in /proc. */
function processTree(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(
        stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1],
      );
      const list = children.get(parent) ?? [];
      list.push(Number(entry));
      children.set(parent, list);
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; ++i)
    tree.push(...(children.get(tree[i]!) ?? []));
  return tree;
}

function measureMemory(
  root: number,
): Pick<Sample, "rssKiB" | "pssKiB" | "byProcess" | "pssByProcess"> {
  let rssKiB = 0;
  let pssKiB = 0;
  const byProcess = new Map<string, number>();
  const pssByProcess = new Map<string, number>();
  for (const pid of processTree(root)) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      const rss = statusField(pid, "VmRSS");
      const proportional = pss(pid);
      rssKiB += rss;
      pssKiB += proportional;
      byProcess.set(name, (byProcess.get(name) ?? 0) + rss);
      pssByProcess.set(name, (pssByProcess.get(name) ?? 0) + proportional);
    } catch {
      // gone meanwhile
    }
  }
  return { rssKiB, pssKiB, byProcess, pssByProcess };
}

async function runOnce(
  environment: DesktopEnvironment,
  binary: string,
  renderer: string,
): Promise<Sample> {
  const started = performance.now();
  const child = spawn(binary, [], {
    cwd: environment.home,
    env: { ...environment.env, RAVELIN_NOTIFY_FD: "3", GSK_RENDERER: renderer },
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const exited = new Promise<void>((resolve) =>
    child.once("exit", () => resolve()),
  );
  let loadedMs = NaN;
  let messageMs: number | null = null;
  await new Promise<void>((resolve) => {
    const guard = setTimeout(resolve, GUARD_MS);
    let pending = "";
    (child.stdio[3] as Readable).on("data", (chunk: Buffer) => {
      pending += chunk.toString("utf8");
      for (
        let end = pending.indexOf("\n");
        end >= 0;
        end = pending.indexOf("\n")
      ) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        const at = performance.now() - started;
        if (line === "loaded") loadedMs = at;
        if (line === "message") {
          messageMs = at;
          clearTimeout(guard);
          resolve();
        }
      }
    });
  });
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  const memory = measureMemory(child.pid!);
  child.kill("SIGTERM");
  await exited;
  return { loadedMs, messageMs, ...memory };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1
    ? sorted[mid]!
    : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

interface Summary {
  loadedMs: number;
  messageMs: number | null;
  afterLoadMs: number | null;
  rssMiB: number;
  pssMiB: number;
}

function summarise(name: string, samples: Sample[]): Summary {
  const messages = samples
    .map((s) => s.messageMs)
    .filter((m): m is number => m !== null);
  const result = {
    loadedMs: median(samples.map((s) => s.loadedMs)),
    messageMs: messages.length === samples.length ? median(messages) : null,
    // From "loaded" to the first bridge message: what the page does before it calls the host.
    afterLoadMs:
      messages.length === samples.length
        ? median(samples.map((s) => s.messageMs! - s.loadedMs))
        : null,
    rssMiB: median(samples.map((s) => s.rssKiB)) / 1024,
    pssMiB: median(samples.map((s) => s.pssKiB)) / 1024,
  };
  const names = new Set(samples.flatMap((s) => [...s.byProcess.keys()]));
  const mib = (n: string, of: (s: Sample) => Map<string, number>) =>
    (median(samples.map((s) => of(s).get(n) ?? 0)) / 1024).toFixed(1);
  const perProcess = [...names]
    .map(
      (n) =>
        `${n} ${mib(n, (s) => s.byProcess)}/${mib(n, (s) => s.pssByProcess)}`,
    )
    .join(", ");
  console.log(
    `${name}: exec -> page loaded ${result.loadedMs.toFixed(0)} ms, ` +
      `exec -> first bridge message ${
        result.messageMs === null
          ? `none within ${GUARD_MS / 1000} s (the page sent no message)`
          : `${result.messageMs.toFixed(0)} ms`
      }, ` +
      `memory of all processes RSS ${result.rssMiB.toFixed(1)} MiB / PSS ${result.pssMiB.toFixed(1)} MiB ` +
      `(RSS/PSS MiB by process: ${perProcess}); median of ${RUNS}`,
  );
  return result;
}

const environment = await DesktopEnvironment.start();
try {
  // GTK's GL renderer (the default) and its cairo renderer.
  for (const renderer of ["gl", "cairo"]) {
    console.log(`# GSK_RENDERER=${renderer}`);
    // The two programs take turns, so that both meet the same load of the machine
    // and the same other processes sharing the libraries' pages (PSS).
    const probeSamples: Sample[] = [];
    const viewerSamples: Sample[] = [];
    for (let run = 0; run < RUNS; ++run) {
      probeSamples.push(await runOnce(environment, probeBinary, renderer));
      viewerSamples.push(await runOnce(environment, ravelinBinary, renderer));
    }
    const baseline = summarise("framework probe (baseline)", probeSamples);
    const viewer = summarise("ravelin", viewerSamples);
    const afterLoad =
      viewer.afterLoadMs === null || baseline.afterLoadMs === null
        ? "no first bridge message"
        : `first bridge message after "loaded" ${viewer.afterLoadMs.toFixed(0)} ms against ` +
          `${baseline.afterLoadMs.toFixed(0)} ms, +${(viewer.afterLoadMs - baseline.afterLoadMs).toFixed(0)} ms (target at most +100)`;
    console.log(
      `ravelin / baseline: page loaded ${(viewer.loadedMs / baseline.loadedMs).toFixed(2)}x, ` +
        `${afterLoad}, PSS ${(viewer.pssMiB / baseline.pssMiB).toFixed(2)}x (target at most 1.10), ` +
        // RSS counts pages shared with other programs in full, and so moves less with them.
        `RSS ${(viewer.rssMiB / baseline.rssMiB).toFixed(2)}x`,
    );
  }
} finally {
  await environment.close();
}
