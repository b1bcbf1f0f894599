// Heavy and hostile files in the real program, as ratios within one run:
// 1. the hand-over of six 24 MiB PDFs by a second launch until all six are
//    listed (their import included): the host's and the web process's peak
//    resident memory above their idle size, as multiples of the batch, and the
//    longest time the host's main loop did not answer (a D-Bus call it serves
//    itself) against the same call while idle. Once with PDFs whose content is
//    24 MiB of incompressible bytes, once with damaged ones (random bytes behind
//    a PDF header, which pdf.js reads through from end to end before it gives
//    up), and once with six PDFs of 2 KiB: what any first import costs the web
//    process whatever the files' size (pdf.js, its workers, the session view's
//    drawing), in the same multiples of 144 MiB;
// 2. the transport alone: the page takes the six files handed over and fetches
//    their one-time addresses, against a plain fetch of the same files served
//    on the program's scheme (the intake probe's /probe-file/), median of 3;
// 3. the refusal of decompression bombs (2 GiB from about 2 MB): time until
//    the page shows the refusal and the web process's peak, against the
//    import of a plain PDF of the same size.
// Run: make host-bench; one part alone: cd web && npx tsx ../bench/handover.ts handover|transport|bombs
import { execFileSync, spawn } from "node:child_process";
import { randomFillSync } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { buildPdf, type PdfSpec } from "../tests/browser/support/pdf-builder";
import {
  DesktopEnvironment,
  DesktopSession,
  probeBinary,
  ravelinBinary,
  repoRoot,
  type InspectableProgram,
} from "../tests/desktop/support/desktop";
import { residentMiB, webProcess } from "../tests/desktop/support/processes";

const MiB = 1048576;
const GiB = 1024 * MiB;
const FILES = 6;
const FILE_BYTES = 24 * MiB;
// The program's bus name, as the build takes it.
const APP_ID = readFileSync(
  join(repoRoot, "config", "application-id.txt"),
  "utf8",
).trim();

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Calls the application's action list (answered by the host's main loop itself)
 * one after another over one bus connection until stopped; the calls' median and
 * longest answer in ms.
 */
function mainLoopLatency(
  env: Record<string, string>,
): () => Promise<[number, number]> {
  const child = spawn(
    join(dirname(ravelinBinary), "main_loop_latency"),
    [APP_ID],
    {
      env,
      stdio: ["pipe", "pipe", "inherit"],
    },
  );
  let out = "";
  child.stdout.on("data", (chunk: Buffer) => (out += chunk.toString("utf8")));
  const ended = new Promise<void>((resolve) =>
    child.once("exit", () => resolve()),
  );
  return async () => {
    child.stdin.end();
    await ended;
    const [, middle, longest] = out.trim().split(" ").map(Number);
    return [middle ?? 0, longest ?? 0];
  };
}

function highWaterMiB(pid: number, field: "VmHWM" | "VmRSS"): number {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    return (
      Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0) / 1024
    );
  } catch {
    return 0;
  }
}

const attach = (environment: DesktopEnvironment, program: InspectableProgram) =>
  DesktopSession.attachToProgram(environment, program);

const listed = "document.querySelectorAll('.invoice-list-item').length";
const idle = "document.querySelector('.import-progress') === null";

type Kind = "pdf" | "damaged" | "small";
const KINDS: Record<Kind, string> = {
  pdf: "PDFs of 24 MiB (144 MiB)",
  damaged: "damaged PDFs of 24 MiB (144 MiB)",
  small: "PDFs of 2 KiB (multiples of 144 MiB all the same)",
};

/** Six files of one kind in the folder; their names. */
function files(folder: string, kind: Kind): string[] {
  const names: string[] = [];
  for (let index = 0; index < FILES; index++) {
    const bytes = Buffer.alloc(kind === "small" ? 2048 : FILE_BYTES);
    randomFillSync(bytes);
    bytes.write("%PDF-1.7\n");
    const name = `${kind === "damaged" ? "defekt" : kind === "small" ? "klein" : "gross"}-${index}.pdf`;
    // A real PDF of the stated size: its bulk is a stream nothing refers to.
    const probe = bytes.subarray(0, 10_000_000);
    const frame = buildPdf({ filler: probe }).length - probe.length;
    const pdf =
      kind === "damaged"
        ? bytes
        : buildPdf({ filler: bytes.subarray(0, bytes.length - frame) });
    if (kind === "pdf" && pdf.length !== FILE_BYTES)
      throw new Error(`${name}: ${pdf.length}`);
    writeFileSync(join(folder, name), pdf);
    names.push(name);
  }
  return names;
}

const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[values.length >> 1]!;

/** Fetches every address in the page, one after another; the milliseconds it took. */
const FETCH_ALL = `
  const done = arguments[arguments.length - 1];
  const [take, urls, size] = arguments;
  (async () => {
    const started = performance.now();
    let list = urls;
    if (take) {
      const files = await window.__RAVELIN_HOST__.invoke("take_pending");
      list = files.map((file) => file.address);
    }
    for (const url of list) {
      const bytes = await (await fetch(url)).arrayBuffer();
      if (bytes.byteLength !== size) throw new Error(url + ": " + bytes.byteLength);
      // Given back at once, as the program does with what it no longer needs.
      bytes.transfer(0);
    }
    return performance.now() - started;
  })().then(done, (error) => done(String(error)));
`;

async function transport(folder: string, names: string[]): Promise<void> {
  const intakeProbe = join(dirname(probeBinary), "ravelin_intake_probe");
  const session = await DesktopSession.start({
    binary: intakeProbe,
    cwd: folder,
  });
  try {
    const handed: number[] = [];
    const plain: number[] = [];
    const probePid = Number(
      execFileSync("pgrep", ["-n", "-f", "ravelin_intake_probe"], {
        encoding: "utf8",
      }).trim(),
    );
    const web = webProcess(probePid);
    const webIdle = residentMiB(web);
    let webPeak = webIdle;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        webPeak = Math.max(webPeak, residentMiB(web));
        await sleep(20);
      }
    })();
    for (let round = 0; round < 3; round++) {
      await session.environment.launch(intakeProbe, names, folder);
      const took = await session.executeAsync<number | string>(
        FETCH_ALL,
        true,
        [],
        FILE_BYTES,
      );
      if (typeof took !== "number") throw new Error(took);
      handed.push(took);
      const baseline = await session.executeAsync<number | string>(
        FETCH_ALL,
        false,
        names.map((name) => `/probe-file/${name}`),
        FILE_BYTES,
      );
      if (typeof baseline !== "number") throw new Error(baseline);
      plain.push(baseline);
    }
    sampling = false;
    await sampler;
    console.log(
      `  web process of the probe page (no import): idle ${webIdle.toFixed(0)} MiB, peak ` +
        `${webPeak.toFixed(0)} MiB: ${((webPeak - webIdle) / ((FILES * FILE_BYTES) / MiB)).toFixed(2)} x batch above idle`,
    );
    console.log(
      `transport of ${FILES} files of 24 MiB, median of 3: hand-over (take_pending + one-time ` +
        `addresses) ${median(handed).toFixed(0)} ms, plain fetch of the same files ` +
        `${median(plain).toFixed(0)} ms: ${(median(handed) / median(plain)).toFixed(2)} x ` +
        `(rounds: ${handed.map((t) => t.toFixed(0)).join("/")} vs ${plain.map((t) => t.toFixed(0)).join("/")})`,
    );
  } finally {
    await session.close();
  }
}

async function handOver(
  folder: string,
  kind: Kind,
  names: string[],
): Promise<void> {
  const batchMiB = (FILES * FILE_BYTES) / MiB;
  const environment = await DesktopEnvironment.start();
  const program = await environment.startInspectable(ravelinBinary, [], folder);
  const session = await attach(environment, program);
  try {
    await session.waitFor("document.querySelector('.example-button') !== null");
    await sleep(1000);
    const web = webProcess(program.pid);
    const idleWatch = mainLoopLatency(environment.env);
    await sleep(3000);
    const [idleCall, idleLongest] = await idleWatch();
    const hostIdle = highWaterMiB(program.pid, "VmRSS");
    const hostHighBefore = highWaterMiB(program.pid, "VmHWM");
    const webIdle = residentMiB(web);

    let done = false;
    let webPeak = webIdle;
    const busyWatch = mainLoopLatency(environment.env);
    const watch = (async () => {
      while (!done) {
        webPeak = Math.max(webPeak, residentMiB(web));
        await sleep(20);
      }
    })();
    const started = performance.now();
    await environment.launch(ravelinBinary, names, folder);
    await session.waitFor(`${listed} === ${FILES} && ${idle}`, 2400);
    const seconds = (performance.now() - started) / 1000;
    done = true;
    await watch;
    const [, longestCall] = await busyWatch();
    const hostPeak = Math.max(
      highWaterMiB(program.pid, "VmHWM"),
      hostHighBefore,
    );
    const times = (above: number) => (above / batchMiB).toFixed(2);
    console.log(
      `hand-over of ${FILES} ${KINDS[kind]} with their import, ${seconds.toFixed(1)} s:`,
    );
    console.log(
      `  host:        idle ${hostIdle.toFixed(0)} MiB, peak ${hostPeak.toFixed(0)} MiB: ` +
        `${times(hostPeak - hostIdle)} x batch above idle`,
    );
    console.log(
      `  web process: idle ${webIdle.toFixed(0)} MiB, peak ${webPeak.toFixed(0)} MiB: ` +
        `${times(webPeak - webIdle)} x batch above idle`,
    );
    console.log(
      `  main loop:   longest answer ${longestCall.toFixed(0)} ms against ${idleCall.toFixed(0)} ms ` +
        `idle median (idle longest ${idleLongest.toFixed(0)} ms; blocked at most about ` +
        `${Math.max(0, longestCall - idleCall).toFixed(0)} ms)`,
    );
  } finally {
    await session.close();
    await program.stop();
    await environment.close();
  }
}

async function bombs(folder: string): Promise<void> {
  const cases: [string, PdfSpec][] = [
    [
      "plain PDF, 2 MiB attachment",
      { files: [{ content: randomBytes(2 * MiB) }] },
    ],
    ["attachment 2 GiB", { files: [{ content: { zeros: 2 * GiB } }] }],
    ["XMP 2 GiB", { metadataZeros: { zeros: 2 * GiB } }],
    ["page content 2 GiB", { contentZeros: { zeros: 2 * GiB } }],
    [
      "doubly compressed 2 GiB",
      { contentZeros: { zeros: 2 * GiB, twice: true } },
    ],
  ];
  const environment = await DesktopEnvironment.start();
  const program = await environment.startInspectable(ravelinBinary, [], folder);
  const session = await attach(environment, program);
  try {
    await session.waitFor("document.querySelector('.example-button') !== null");
    const web = webProcess(program.pid);
    let baseline = 0;
    console.log(
      "refusal of decompression bombs (web process; the plain PDF is the baseline):",
    );
    for (const [index, [label, spec]] of cases.entries()) {
      const name = `fall-${index}.pdf`;
      writeFileSync(join(folder, name), buildPdf(spec));
      const before = residentMiB(web);
      let peak = before;
      const started = performance.now();
      await environment.launch(ravelinBinary, [name], folder);
      for (;;) {
        peak = Math.max(peak, residentMiB(web));
        const finished = await session.execute<boolean>(
          `return ${listed} === ${index + 1} && ${idle};`,
        );
        if (finished) break;
        await sleep(20);
      }
      const seconds = (performance.now() - started) / 1000;
      if (index === 0) baseline = seconds;
      console.log(
        `  ${label.padEnd(28)} ${seconds.toFixed(2)} s (${(seconds / baseline).toFixed(2)} x), ` +
          `web process ${before.toFixed(0)} -> peak ${peak.toFixed(0)} MiB`,
      );
    }
  } finally {
    await session.close();
    await program.stop();
    await environment.close();
  }
}

function randomBytes(size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  for (let at = 0; at < size; at += 65536)
    randomFillSync(bytes.subarray(at, at + 65536));
  return bytes;
}

const folder = mkdtempSync(join(tmpdir(), "ravelin-bench-handover-"));
try {
  const names = files(folder, "pdf");
  const only = process.argv[2];
  if (!only || only === "handover") {
    await handOver(folder, "pdf", names);
    await handOver(folder, "damaged", files(folder, "damaged"));
    await handOver(folder, "small", files(folder, "small"));
  }
  if (!only || only === "transport") await transport(folder, names);
  if (!only || only === "bombs") await bombs(folder);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
