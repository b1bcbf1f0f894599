// Closing the window the way a user does ends the program cleanly: exit status 0
// and nothing from GLib, GTK or WebKit on the terminal from the close on.
import { afterAll, beforeAll, expect, test } from "vitest";
import { join } from "node:path";
import {
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
  repoRoot,
  type InspectableProgram,
  type RunningProgram,
} from "./support/desktop";

let environment: DesktopEnvironment;
let program: InspectableProgram;
let session: DesktopSession | undefined;

beforeAll(async () => {
  environment = await DesktopEnvironment.start();
});

afterAll(async () => {
  await session?.close().catch(() => {});
  await program?.stop();
  await environment?.close();
});

// GLib's log lines: "(ravelin:123): GLib-GObject-CRITICAL **: …", "** (process:2): WARNING **: …".
const logComplaint = /\b(WARNING|CRITICAL) \*\*/;
// Only a test run opens the inspector: its web process finds it gone with the program.
const inspectorGone = /RemoteInspector failed to connect/;

async function closeAndCheck(
  running: InspectableProgram | RunningProgram,
): Promise<void> {
  // Polled with a bound of its own, so that a window that never shows fails this
  // test with what the program said rather than the whole file's time-out.
  let window: string | undefined;
  const deadline = Date.now() + 120_000;
  while (window === undefined && Date.now() < deadline) {
    const found = await environment
      .xdotool("search", "--onlyvisible", "--name", "^Ravelin$")
      .catch(() => "");
    if (found !== "") window = found.split("\n")[0];
    else await new Promise((resolve) => setTimeout(resolve, 100));
  }
  if (window === undefined) {
    await running.stop();
    throw new Error(`no window showed; the program said: ${running.stderr()}`);
  }
  // Only what the close brings: machines where several test runs share one
  // accessibility bus get its start-up complaints before.
  const before = running.stderr().length;
  await environment.closeWindow(window);
  expect(await running.exited).toBe(0);
  const complaints = running
    .stderr()
    .slice(before)
    .split("\n")
    .filter((line) => logComplaint.test(line) && !inspectorGone.test(line));
  expect(complaints).toEqual([]);
}

test("closing the window right after the start ends the program with 0 and no GLib warnings", async () => {
  await closeAndCheck(environment.start(ravelinBinary, [], environment.home));
});

test("closing the window with an invoice open does so too", async () => {
  program = await environment.startInspectable(
    ravelinBinary,
    [join(repoRoot, "web", "public", "beispiel.xml")],
    environment.home,
  );
  session = await DesktopSession.attachToProgram(environment, program);
  await session.waitFor(
    "document.querySelectorAll('.invoice-list-item').length === 1",
  );
  await closeAndCheck(program);
});
