// The real window against a page that goes wrong: every script it runs, the
// workers included, carries the page's policy, and a web process that ends
// (the system's out-of-memory killer, a crash) leaves a window that says so
// and works again.
import { afterAll, beforeAll, expect, test } from "vitest";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import {
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
  repoRoot,
  type InspectableProgram,
  startAttached,
  stopAttached,
} from "./support/desktop";
import { webProcess } from "./support/processes";

// Any listed invoice will do: the project's own sample needs no corpus.
const invoice = join(repoRoot, "web", "public", "beispiel.xml");
let environment: DesktopEnvironment;
let program: InspectableProgram;
let session: DesktopSession;

// WebDriver drops its session with the page's process; a new one attaches to
// the same program.
function attach(): Promise<DesktopSession> {
  return DesktopSession.attachToProgram(environment, program);
}

beforeAll(async () => {
  ({ environment, program, session } = await startAttached(ravelinBinary, [
    invoice,
  ]));
});

afterAll(async () => {
  await stopAttached({ session, program, environment });
});

const listedCount = "document.querySelectorAll('.invoice-list-item').length";

test("every script of the build, workers included, is served with the page's policy", async () => {
  const scripts = readdirSync(join(repoRoot, "dist", "desktop", "assets"))
    .filter((name) => name.endsWith(".js") || name.endsWith(".mjs"))
    .map((name) => `/assets/${name}`);
  expect(scripts.some((name) => name.includes("worker"))).toBe(true);
  const policies = await session.executeAsync<Record<string, string | null>>(
    `
    const done = arguments[arguments.length - 1];
    const paths = ["/index.html", ...arguments[0]];
    Promise.all(paths.map((path) => fetch(path).then((r) => [path, r.headers.get("Content-Security-Policy")])))
      .then((pairs) => done(Object.fromEntries(pairs)));
  `,
    scripts,
  );
  const page = policies["/index.html"];
  expect(page).toMatch(/^default-src 'self'/);
  for (const script of scripts) expect(policies[script], script).toBe(page);
});

async function mainWindows(): Promise<string[]> {
  const found = await session.environment
    .xdotool("search", "--onlyvisible", "--name", "^Ravelin$")
    .catch(() => "");
  return found === "" ? [] : found.split("\n");
}

test("a web process that is killed brings a message and a working start page", async () => {
  await session.waitFor(`${listedCount} === 1`);
  const windows = await mainWindows();
  expect(windows).toHaveLength(1);
  const before = webProcess(program.pid);
  process.kill(before, "SIGKILL");

  // The message box comes up beside the window and is closed by a key press.
  let all: string[] = [];
  for (let attempt = 0; attempt < 200 && all.length < 2; ++attempt) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    all = await mainWindows();
  }
  expect(all).toHaveLength(2);
  const box = all.find((id) => !windows.includes(id))!;
  await session.environment.xdotool("windowfocus", "--sync", box);
  await session.environment.xdotool("key", "Return");
  // Until only the main window is left: while the new page loads, a search can
  // briefly find no window of that name at all.
  const onlyMain = () => all.length === 1 && all[0] === windows[0];
  for (let attempt = 0; attempt < 200 && !onlyMain(); ++attempt) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    all = await mainWindows();
  }
  expect(all).toEqual(windows);

  // A fresh page in a fresh process: the start page, and it works.
  await session.close();
  session = await attach();
  await session.waitFor("document.querySelector('.example-button') !== null");
  expect(webProcess(program.pid)).not.toBe(before);
  expect(await session.execute<number>(`return ${listedCount};`)).toBe(0);
  await session.execute("document.querySelector('.example-button').click();");
  await session.waitFor(`${listedCount} === 1`);
});
