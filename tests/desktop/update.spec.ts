// The self-update end to end: the real program, built with the test update
// configuration, asks the local update server for a signed offer, downloads
// and verifies its package, and the page sees the status answers and the
// "app-update-progress" events in order. Then the update panel driven as a
// user drives it, through to the start of the test build's stand-in installer
// and the program's end; the stand-in installs the package into a scratch
// dpkg root, where the running version is installed first.
import { afterAll, beforeAll, expect, test } from "vitest";
import { spawn, type ChildProcess } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { execFileSync } from "node:child_process";
import {
  DesktopSession,
  probeBinary,
  repoRoot,
  type Settled,
} from "./support/desktop";
import { screenshotScreen } from "./support/screen";

const buildDir = dirname(probeBinary);
const program = join(buildDir, "ravelin_update_e2e");
const serverBinary = join(buildDir, "ravelin_update_test_server");
const port = readFileSync(join(buildDir, "update-e2e", "port"), "utf8").trim();
const applicationId = readFileSync(
  join(repoRoot, "config", "application-id.txt"),
  "utf8",
).trim();
const runningVersion = (
  JSON.parse(readFileSync(join(repoRoot, "web", "package.json"), "utf8")) as {
    version: string;
  }
).version;

interface Progress {
  received: number;
  total: number;
}

let server: ChildProcess;
let work: string;
let packageSize = 0;
let session: DesktopSession;

/** The self-update's folder of a program run with this home folder. */
function updatesFolder(home: string): string {
  return join(home, "data", applicationId, "updates-v1");
}

const invoke = (command: string, args?: unknown): Promise<Settled> =>
  session.invokeHost(command, args);

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), "ravelin-update-server-"));
  server = spawn(
    serverBinary,
    [
      join(repoRoot, "tests", "update_server", "e2e"),
      port,
      work,
      runningVersion,
    ],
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
    verificationKind: "vkz-signed-deb",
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

  const updates = updatesFolder(session.environment.home);
  const folders = readdirSync(updates).filter((name) =>
    name.startsWith("download-"),
  );
  expect(folders).toHaveLength(1);
  expect(folders[0]).toMatch(/^download-.{6}$/);
  expect(existsSync(join(updates, folders[0]!, "ravelin.deb"))).toBe(true);
  expect(existsSync(join(updates, "sequences.json"))).toBe(true);
});
// The update panel in the real window, through to the installer start.

const recorder = join(
  repoRoot,
  "tests",
  "desktop",
  "support",
  "record-exit.sh",
);
const updateState = `document.querySelector(".release-actions").dataset.updateState`;
const panelStatus = `document.querySelector(".update-panel [role=status]")?.textContent`;
const buttonNamed = (text: string) =>
  `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;

/** The server answers no offer request until `release`. */
function holdOffers(): void {
  server.stdin!.write("hold\n");
}
function releaseOffers(): void {
  server.stdin!.write("release\n");
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function fileText(path: string, attempts = 300): Promise<string> {
  for (let i = 0; i < attempts; ++i) {
    if (existsSync(path)) return readFileSync(path, "utf8");
    await sleep(100);
  }
  throw new Error(`${path} never appeared`);
}

/** dpkg on the test's scratch root below the program's home folder. */
function dpkg(home: string, ...args: string[]): string {
  return execFileSync(
    "dpkg",
    [
      `--root=${join(home, "dpkg-root")}`,
      "--force-not-root",
      `--log=${join(home, "dpkg.log")}`,
      ...args,
    ],
    { encoding: "utf8" },
  );
}

/** The running version, installed as a Debian package into the scratch root. */
function installRunningVersion(home: string): void {
  const admin = join(home, "dpkg-root", "var", "lib", "dpkg");
  mkdirSync(join(admin, "updates"), { recursive: true });
  mkdirSync(join(admin, "info"), { recursive: true });
  writeFileSync(join(admin, "status"), "");
  dpkg(home, "-i", join(work, "installed.deb"));
}

/** The installed package's version in the scratch root. */
function installedVersion(home: string): string {
  const status = dpkg(home, "-s", "ravelin");
  expect(status).toContain("Status: install ok installed\n");
  return /^Version: (.*)$/m.exec(status)![1]!;
}

/** The program through the exit recorder; `exitRecord` receives its exit status. */
async function recordedSession(name: string) {
  const exitRecord = join(work, `${name}-exit`);
  const started = await DesktopSession.start({
    binary: recorder,
    env: {
      RAVELIN_RECORDED_PROGRAM: program,
      RAVELIN_EXIT_RECORD: exitRecord,
    },
  });
  await started.waitFor(`document.querySelector(".release-actions") !== null`);
  // Every value of the bar's attribute from here on, none skipped even when
  // two changes meet in one observer call.
  await started.execute(`
    const bar = document.querySelector(".release-actions");
    const states = [bar.dataset.updateState];
    window.__updateStates = states;
    new MutationObserver((records) => {
      records.forEach((record, i) => {
        states.push(i + 1 < records.length ? records[i + 1].oldValue : bar.dataset.updateState);
      });
    }).observe(bar, { attributes: true, attributeFilter: ["data-update-state"], attributeOldValue: true });
  `);
  return { session: started, exitRecord };
}

/** Opens the release dialog on its view "Updates" without starting a check. */
async function openUpdatesView(desktop: DesktopSession): Promise<void> {
  await desktop.click(buttonNamed("Was ist neu?"));
  await desktop.waitFor(`document.querySelector("dialog.release-dialog").open`);
  await desktop.click(buttonNamed("Updates"));
  await desktop.waitFor(`document.querySelector(".update-panel") !== null`);
}

/** Waits for a state; the automatic check comes ten seconds after start. */
async function reach(desktop: DesktopSession, state: string): Promise<void> {
  await desktop.waitFor(`${updateState} === ${JSON.stringify(state)}`, 600);
}

/** The GTK question of the installer start, once it is shown. */
async function installerQuestion(desktop: DesktopSession): Promise<string> {
  const found = await desktop.environment.xdotool(
    "search",
    "--sync",
    "--onlyvisible",
    "--name",
    "^Ravelin – Sicherheitswarnung$",
  );
  return found.split("\n")[0]!;
}

/**
 * A picture of the question's own window: the screen's picture does not show
 * it (the window picture of the main window, drawn by the web view, is blank
 * instead).
 */
async function lookAtQuestion(
  desktop: DesktopSession,
  question: string,
  name: string,
): Promise<void> {
  // Without a window manager nothing raises it; GTK draws it a moment later.
  await desktop.environment.xdotool("windowraise", question);
  await sleep(1000);
  await screenshotScreen(desktop.environment, name, question);
}

/** Clicks one of the question's two buttons, laid out side by side at its foot. */
async function answerQuestion(
  desktop: DesktopSession,
  question: string,
  button: "Abbrechen" | "Ausführen",
): Promise<void> {
  const geometry = await desktop.environment.xdotool(
    "getwindowgeometry",
    "--shell",
    question,
  );
  const at = (name: string) =>
    Number(new RegExp(`^${name}=(\\d+)`, "m").exec(geometry)![1]);
  const x = button === "Abbrechen" ? at("WIDTH") / 4 : (at("WIDTH") * 3) / 4;
  await desktop.environment.xdotool(
    "mousemove",
    "--window",
    question,
    String(Math.round(x)),
    String(at("HEIGHT") - 22),
  );
  await desktop.environment.xdotool("click", "1");
}

/** Every state the bar has shown: the way to "ready", then `after`. */
async function expectStates(
  desktop: DesktopSession,
  after: string[],
): Promise<void> {
  const states = await desktop.execute<string[]>(
    "return window.__updateStates;",
  );
  // The first state ends before WebDriver's first script can run in the
  // page; if it is still seen, it comes first.
  const expected = [
    "initializing",
    "idle",
    "checking",
    "available",
    "downloading",
    "ready",
    ...after,
  ];
  expect(states).toEqual(expected.slice(states[0] === "initializing" ? 0 : 1));
}

const errorText =
  "Updateprüfung oder Installation nicht möglich. Bitte versuchen Sie es erneut. Ungültige oder nicht verifizierbare Pakete werden nicht installiert.";

/** From the automatic check to "ready", a screenshot of the panel at each state. */
async function prepareThroughPanel(
  desktop: DesktopSession,
  pictures: string,
): Promise<void> {
  holdOffers();
  await reach(desktop, "idle");
  await openUpdatesView(desktop);
  expect(await desktop.execute(`return ${panelStatus};`)).toBe(
    "Automatische Prüfung nach dem Start und alle vier Stunden.",
  );
  await desktop.screenshot(`${pictures}-1-idle.png`);

  // The check ten seconds after start, kept waiting by the server.
  await reach(desktop, "checking");
  expect(await desktop.execute(`return ${panelStatus};`)).toBe(
    "Suche nach Updates …",
  );
  expect(
    await desktop.execute(
      `return ${buttonNamed("Jetzt nach Updates suchen")}.disabled;`,
    ),
  ).toBe(true);
  await desktop.screenshot(`${pictures}-2-checking.png`);
  releaseOffers();

  await reach(desktop, "available");
  expect(await desktop.execute(`return ${panelStatus};`)).toBe(
    "Version 1.2.3 ist verfügbar.",
  );
  expect(
    await desktop.execute(
      `return document.querySelector(".release-actions").lastElementChild.textContent;`,
    ),
  ).toBe("Update 1.2.3 verfügbar");
  expect(
    await desktop.execute(
      `return document.querySelector(".update-notes").textContent;`,
    ),
  ).toBe("Änderungen in v1.2.3Neue Prüfregeln.");
  await desktop.screenshot(`${pictures}-3-available.png`);

  // A slow line, so that the bar is seen between start and end.
  server.stdin!.write("pause 400\n");
  await desktop.click(buttonNamed("Update herunterladen und prüfen"));
  await desktop.waitFor(
    `${updateState} === "downloading" && document.querySelector(".update-panel progress")?.value > 0`,
  );
  expect(await desktop.execute(`return ${panelStatus};`)).toBe(
    "Update wird geladen und geprüft …",
  );
  await desktop.screenshot(`${pictures}-4-downloading.png`);
  server.stdin!.write("pause 60\n");

  await reach(desktop, "ready");
  expect(await desktop.execute(`return ${panelStatus};`)).toBe(
    "Das Update wurde heruntergeladen und geprüft. Sie können jetzt die Installation starten.",
  );
  await desktop.screenshot(`${pictures}-5-ready.png`);
}

/** Clicks the start button and waits for the page's confirmation, which it returns. */
async function askToStart(desktop: DesktopSession): Promise<string> {
  await desktop.click(buttonNamed("App schließen und Update starten"));
  // The confirmation blocks the page; only WebDriver's dialog commands reach
  // it meanwhile (any other would answer it).
  for (let attempt = 0; attempt < 200; ++attempt) {
    const text = await desktop.dialogText();
    if (text !== null) return text;
    await sleep(50);
  }
  throw new Error("the confirmation never appeared");
}

const startQuestion =
  "App schließen und das geprüfte Installationsprogramm für Version 1.2.3 starten? Bestätigen Sie anschließend die Installation in der Abfrage des Systems.";

/** WebKitGTK draws the confirmation inside the window: OK is its default, Escape cancels. */
async function answerConfirmation(
  desktop: DesktopSession,
  key: "Return" | "Escape",
): Promise<void> {
  const window = await desktop.mainWindow();
  await desktop.environment.xdotool("windowfocus", "--sync", window);
  await desktop.environment.xdotool("key", key);
  for (let attempt = 0; attempt < 100; ++attempt) {
    if ((await desktop.dialogText()) === null) return;
    await sleep(50);
  }
  throw new Error("the confirmation stayed open");
}

test("the panel checks, downloads and starts the installer; the program ends with 0", async () => {
  const { session: desktop, exitRecord } = await recordedSession("start");
  try {
    await prepareThroughPanel(desktop, "update-start");
    // Version N installed before the start hands N+1 to the installer (not
    // earlier: the automatic check comes ten seconds after the program's start).
    const home = desktop.environment.home;
    installRunningVersion(home);
    expect(installedVersion(home)).toBe(runningVersion);

    expect(await askToStart(desktop)).toBe(startQuestion);
    await sleep(300);
    await screenshotScreen(
      desktop.environment,
      "update-start-6-confirmation.png",
    );
    await answerConfirmation(desktop, "Return");

    // The installer start asks in a window of its own, owned by the main window.
    const question = await installerQuestion(desktop);
    await reach(desktop, "starting");
    expect(await desktop.execute(`return ${panelStatus};`)).toBe(
      "Installationsprogramm wird gestartet …",
    );
    await desktop.screenshot("update-start-7-starting.png");
    await lookAtQuestion(desktop, question, "update-start-8-question.png");
    await expectStates(desktop, ["starting"]);

    await answerQuestion(desktop, question, "Ausführen");
    expect((await fileText(exitRecord)).trim()).toBe("0");

    const record = (await fileText(join(home, "installer-record"))).split("\n");
    const value = (key: string) =>
      record
        .filter((line) => line.startsWith(`${key} `))
        .map((line) => line.slice(key.length + 1));
    const folders = readdirSync(updatesFolder(home)).filter((name) =>
      name.startsWith("download-"),
    );
    // The installer runs from the download folder, which stays.
    expect(folders).toHaveLength(1);
    const deb = join(updatesFolder(home), folders[0]!, "ravelin.deb");
    expect(existsSync(deb)).toBe(true);
    // apt-get installs the held file with the rights pkexec asks for.
    expect(value("arg")).toEqual([
      "/usr/bin/apt-get",
      "install",
      "--yes",
      "--no-remove",
      deb,
    ]);
    // Below a shell of its own session that outlives the program (pkexec
    // wants a live caller), with nothing to read, and not waited for: it is
    // still running after the program has ended.
    expect(value("session")).toEqual(value("parent"));
    expect(value("stdin")).toEqual(["/dev/null"]);
    expect(value("dpkg")).toEqual(["0"]);
    expect(installedVersion(home)).toBe("1.2.3");
    expect(record).not.toContain("finished");
    expect(() => process.kill(Number(value("pid")[0]), 0)).not.toThrow();
    writeFileSync(join(home, "installer-release"), "");
    for (
      let attempt = 0;
      attempt < 100 &&
      !readFileSync(join(home, "installer-record"), "utf8").includes(
        "finished",
      );
      ++attempt
    ) {
      await sleep(100);
    }
  } finally {
    await desktop.close();
  }
});

test("a declined confirmation keeps the update; a cancelled installer question shows the error and the program stays open", async () => {
  const { session: desktop, exitRecord } = await recordedSession("cancel");
  try {
    await prepareThroughPanel(desktop, "update-cancel");

    expect(await askToStart(desktop)).toBe(startQuestion);
    await answerConfirmation(desktop, "Escape");
    expect(await desktop.execute(`return ${updateState};`)).toBe("ready");

    expect(await askToStart(desktop)).toBe(startQuestion);
    await answerConfirmation(desktop, "Return");
    const question = await installerQuestion(desktop);
    await lookAtQuestion(desktop, question, "update-cancel-6-question.png");
    await answerQuestion(desktop, question, "Abbrechen");

    await reach(desktop, "error");
    expect(await desktop.execute(`return ${panelStatus};`)).toBe(errorText);
    // The offer is forgotten: neither download nor start is offered.
    expect(
      await desktop.execute(
        `return [...document.querySelectorAll(".update-buttons button")].map((b) => b.textContent.trim());`,
      ),
    ).toEqual(["Jetzt nach Updates suchen"]);
    await desktop.screenshot("update-cancel-7-error.png");
    await expectStates(desktop, ["starting", "error"]);

    // Still open: the window answers, nothing was started, the package is gone.
    expect(await desktop.mainWindow()).not.toBe("");
    expect(await desktop.execute(`return ${updateState};`)).toBe("error");
    expect(existsSync(exitRecord)).toBe(false);
    const home = desktop.environment.home;
    expect(existsSync(join(home, "installer-record"))).toBe(false);
    expect(
      readdirSync(updatesFolder(home)).filter((name) =>
        name.startsWith("download-"),
      ),
    ).toEqual([]);
  } finally {
    await desktop.close();
  }
});
