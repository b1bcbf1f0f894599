// Portable mode of the real program: the marker beside a copy of the
// executable, the webview's data folder below it, and the message when that
// folder cannot be made.
import { afterAll, beforeAll, expect, test } from "vitest";
import { spawn } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { DesktopEnvironment, ravelinBinary } from "./support/desktop";

let environment: DesktopEnvironment;

beforeAll(async () => {
  environment = await DesktopEnvironment.start();
});

afterAll(async () => {
  await environment?.close();
});

function portableCopy(name: string): string {
  const folder = join(environment.home, name);
  mkdirSync(folder, { recursive: true });
  copyFileSync(ravelinBinary, join(folder, "ravelin"));
  chmodSync(join(folder, "ravelin"), 0o755);
  writeFileSync(join(folder, "portable-mode"), "");
  return folder;
}

/** xdotool search that waits until a visible window with this exact title exists. */
async function visibleWindows(): Promise<string[]> {
  const found = await environment.xdotool(
    "search",
    "--sync",
    "--onlyvisible",
    "--name",
    "^Ravelin$",
  );
  return found.split("\n");
}

test("with the marker the webview keeps its data in data/webview beside the executable", async () => {
  const folder = portableCopy("portable");
  const program = environment.start(join(folder, "ravelin"), [], folder);
  try {
    const [id] = await visibleWindows();
    expect(await environment.xdotool("getwindowgeometry", id!)).toContain(
      "Geometry: 1440x960",
    );
    const data = join(folder, "data", "webview");
    expect(statSync(data).isDirectory()).toBe(true);
    // The webview itself writes there (its storage and cache), not only start-up.
    for (
      let attempt = 0;
      attempt < 200 && readdirSync(data).length === 0;
      ++attempt
    ) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    expect(readdirSync(data).length).toBeGreaterThan(0);
  } finally {
    await program.stop();
  }
});

test("a read-only folder shows the message, and OK ends the program with 0 without a window", async () => {
  const folder = portableCopy("read-only");
  chmodSync(environment.home, 0o755);
  chmodSync(folder, 0o555);
  // Root writes anywhere; the program runs as nobody to meet the read-only folder.
  const asNobody = process.getuid?.() === 0;
  const command = asNobody ? "setpriv" : join(folder, "ravelin");
  const args = asNobody
    ? [
        "--reuid=65534",
        "--regid=65534",
        "--clear-groups",
        join(folder, "ravelin"),
      ]
    : [];
  const child = spawn(command, args, {
    cwd: folder,
    env: environment.env,
    stdio: "ignore",
  });
  const exited = new Promise<number | null>((resolve) =>
    child.once("exit", (code) => resolve(code)),
  );
  const windows = await visibleWindows();
  expect(windows).toHaveLength(1);
  const geometry = await environment.xdotool("getwindowgeometry", windows[0]!);
  expect(geometry).not.toContain("1440x960");
  await environment.xdotool("windowfocus", "--sync", windows[0]!);
  await environment.xdotool("key", "--clearmodifiers", "Return");
  expect(await exited).toBe(0);
  expect(existsSync(join(folder, "data"))).toBe(false);
});
