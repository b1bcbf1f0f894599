// The file intake end to end: launch files and a second launch's files reach
// the page through take_pending and their one-time addresses byte for byte,
// the hand-over announces itself with "invoices-pending", each file that
// cannot be opened is named, and the router refuses names it does not know.
import { afterAll, beforeAll, expect, test } from "vitest";
import {
  copyFileSync,
  mkdtempSync,
  readFileSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import {
  DesktopSession,
  probeBinary,
  repoRoot,
  type Settled,
} from "./support/desktop";

const intakeProbe = join(dirname(probeBinary), "ravelin_intake_probe");

/** One file as take_pending and pick_files offer it. */
type HostFile =
  | { name: string; size: number; address: string }
  | { name: string; error: string };

/** A file with what its address served (Base64), or its refusal. */
type Received =
  { name: string; bytes: string } | { name: string; error: string };

let session: DesktopSession;
let folder: string;

function fixture(name: string, content: Uint8Array | string): string {
  const path = join(folder, name);
  writeFileSync(path, content);
  return path;
}

/** A file's bytes as the host hands them over: standard Base64 with padding. */
function bytesOf(path: string): string {
  return readFileSync(path).toString("base64");
}

const invoke = (command: string, args?: unknown): Promise<Settled> =>
  session.invokeHost(command, args);

/** Fetches each offered address from the page (twice: the second must fail). */
async function received(files: HostFile[]): Promise<Received[]> {
  return session.executeAsync<Received[]>(
    `
    const done = arguments[arguments.length - 1];
    const files = arguments[0];
    const base64 = (bytes) => {
      let text = "";
      for (let i = 0; i < bytes.length; i += 32768)
        text += String.fromCharCode(...bytes.subarray(i, i + 32768));
      return btoa(text);
    };
    (async () => {
      const out = [];
      for (const file of files) {
        if (file.error !== undefined) { out.push(file); continue; }
        const response = await fetch(file.address);
        const bytes = new Uint8Array(await response.arrayBuffer());
        if (bytes.length !== file.size) throw new Error("size " + bytes.length);
        const again = await fetch(file.address).then((r) => r.status, () => "failed");
        if (again === 200) throw new Error("served twice: " + file.address);
        out.push({ name: file.name, bytes: base64(bytes) });
      }
      return out;
    })().then(done, (error) => done([{ name: "failure", error: String(error) }]));
  `,
    files,
  );
}

async function takePending(): Promise<Received[]> {
  const [state, value] = await invoke("take_pending");
  expect(state).toBe("resolved");
  for (const file of value as HostFile[])
    if ("address" in file)
      expect(file.address).toMatch(
        /^ravelin:\/\/localhost\/intake\/[0-9a-f]{32}$/,
      );
  return received(value as HostFile[]);
}

beforeAll(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "ravelin-intake-")));
  const sample = join(folder, "Beispiel.xml");
  copyFileSync(join(repoRoot, "web", "public", "beispiel.xml"), sample);
  // Every byte value once, behind a PDF header.
  const pdf = fixture(
    "Rechnung.PDF",
    Buffer.concat([
      Buffer.from("%PDF-1.7\n"),
      Buffer.from([...Array(256).keys()]),
    ]),
  );
  session = await DesktopSession.start({
    binary: intakeProbe,
    args: [sample, pdf],
  });
});

afterAll(async () => {
  await session?.close();
  rmSync(folder, { recursive: true, force: true });
});

test("the launch files reach the page byte for byte, and only once", async () => {
  const files = await takePending();
  expect(files.map((f) => f.name)).toEqual(["Beispiel.xml", "Rechnung.PDF"]);
  expect(files[0]).toEqual({
    name: "Beispiel.xml",
    bytes: bytesOf(join(folder, "Beispiel.xml")),
  });
  expect(files[1]).toEqual({
    name: "Rechnung.PDF",
    bytes: bytesOf(join(folder, "Rechnung.PDF")),
  });
  expect(await takePending()).toEqual([]);
});

test("a second launch queues its files against its own folder and announces them", async () => {
  await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__announced = [];
    window.__RAVELIN_HOST__.listen("invoices-pending", (e) => window.__announced.push(e.payload))
      .then(() => done(true));
  `);
  const secondFolder = realpathSync(
    mkdtempSync(join(folder, "zweiter-start-")),
  );
  writeFileSync(join(secondFolder, "a.xml"), "<Invoice/>");
  writeFileSync(
    join(secondFolder, "b.pdf"),
    Buffer.from([0x25, 0x50, 0x44, 0x46, 0x2d, 0x00, 0xff]),
  );
  const launch = await session.environment.launch(
    intakeProbe,
    ["-x", "a.xml", "b.pdf"],
    secondFolder,
  );
  expect(launch.code).toBe(0);
  await session.waitFor("window.__announced.length === 1");
  expect(await session.execute("return window.__announced;")).toEqual([null]);
  const files = await takePending();
  expect(files).toEqual([
    { name: "a.xml", bytes: bytesOf(join(secondFolder, "a.xml")) },
    { name: "b.pdf", bytes: bytesOf(join(secondFolder, "b.pdf")) },
  ]);

  // Nothing to hand over is announced as well; a missing file is named with
  // the host's text and the good file of the same launch still arrives.
  const empty = await session.environment.launch(intakeProbe, [], secondFolder);
  expect(empty.code).toBe(0);
  await session.waitFor("window.__announced.length === 2");
  expect(await takePending()).toEqual([]);
  await session.environment.launch(
    intakeProbe,
    ["a.xml", "fehlt.xml"],
    secondFolder,
  );
  await session.waitFor("window.__announced.length === 3");
  expect(await takePending()).toEqual([
    { name: "a.xml", bytes: bytesOf(join(secondFolder, "a.xml")) },
    { name: "fehlt.xml", error: "Datei ist nicht erreichbar." },
  ]);
  expect(await takePending()).toEqual([]);
});

test("an address the host never gave serves nothing", async () => {
  const address = await session.executeAsync<string>(`
    const done = arguments[arguments.length - 1];
    window.__RAVELIN_HOST__.invoke("take_pending").then((files) => done(files.length));
  `);
  expect(address).toBe(0);
  const status = await session.executeAsync<number | string>(`
    const done = arguments[arguments.length - 1];
    fetch("ravelin://localhost/intake/" + "0".repeat(32)).then((r) => done(r.status), () => done("failed"));
  `);
  expect(status === 404 || status === "failed").toBe(true);
});

// The dialog is GTK's own here (no portal); it has no title of its own, so it
// carries the program's name.
async function dialogWindow(): Promise<string> {
  const found = await session.environment.xdotool(
    "search",
    "--sync",
    "--onlyvisible",
    "--name",
    "^ravelin_intake_probe$",
  );
  return found.split("\n")[0]!;
}

async function startPicking(): Promise<void> {
  await session.execute(`
    window.__picked = [];
    window.__RAVELIN_HOST__.invoke("pick_files").then(
      (value) => window.__picked.push(["resolved", value]),
      (error) => window.__picked.push(["rejected", typeof error, error]),
    );
  `);
}

async function picked(): Promise<Settled> {
  await session.waitFor("window.__picked.length === 1");
  return (await session.execute<Settled[]>("return window.__picked;"))[0]!;
}

test("the file dialog leaves the page usable, and cancelling it gives no files", async () => {
  await startPicking();
  const dialog = await dialogWindow();
  // The main loop still answers while the dialog is open.
  expect(await invoke("take_pending")).toEqual(["resolved", []]);
  await session.environment.xdotool("windowfocus", "--sync", dialog);
  await session.environment.xdotool("key", "Escape");
  expect(await picked()).toEqual(["resolved", []]);
});

test.each([
  ["a chosen invoice is loaded", "gewaehlt.xml", "<Invoice/>", null],
  [
    "a chosen file of another type is refused by the host",
    "notiz.txt",
    "x",
    "Nur XML- und PDF-Dateien dürfen geöffnet werden.",
  ],
])("%s", async (_label, name, content, refusal) => {
  const path = fixture(name, content);
  await startPicking();
  const dialog = await dialogWindow();
  await session.environment.xdotool("windowfocus", "--sync", dialog);
  await session.environment.xdotool("type", "--delay", "20", path);
  await session.environment.xdotool("key", "Return");
  const [state, files] = await picked();
  expect(state).toBe("resolved");
  expect(await received(files as HostFile[])).toEqual([
    refusal === null
      ? { name, bytes: bytesOf(path) }
      : { name, error: refusal },
  ]);
});

test("unknown command names and other letter cases are refused", async () => {
  for (const name of ["open_files", "Take_Pending", "TAKE_PENDING"]) {
    expect(await invoke(name)).toEqual([
      "rejected",
      "string",
      `command \`${name}\` not found`,
    ]);
  }
  expect(await invoke("update_status")).toEqual([
    "resolved",
    {
      state: "idle",
      currentVersion: "0.1.3",
      offer: null,
      installationEnabled: true,
      verificationKind: "vkz-signed-deb",
      testBuild: false,
      portable: false,
    },
  ]);
  expect(await invoke("prepare_update", {})).toEqual([
    "rejected",
    "string",
    "invalid args `releaseId` for command `prepare_update`: missing required key releaseId",
  ]);
});
