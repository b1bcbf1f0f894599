// The web process's hard memory cap in the real window: a page that takes memory
// without end is ended soon after it passes the cap, and the window recovers.
import { afterAll, beforeAll, expect, test } from "vitest";
import {
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
  type InspectableProgram,
  startAttached,
  stopAttached,
} from "./support/desktop";
import { residentMiB, webProcess } from "./support/processes";

/** A cap of its own, small enough for a shared machine. */
const CAP_MIB = 1024;
/** The host looks ten times a second; a page allocating fast passes the cap by a little. */
const OVERSHOOT_MIB = 512;

let environment: DesktopEnvironment;
let program: InspectableProgram;
let session: DesktopSession;

beforeAll(async () => {
  ({ environment, program, session } = await startAttached(
    ravelinBinary,
    [],
    undefined,
    {
      RAVELIN_WEB_PROCESS_MEMORY_MIB: String(CAP_MIB),
    },
  ));
});

afterAll(async () => {
  await stopAttached({ session, program, environment });
});

async function mainWindows(): Promise<string[]> {
  const found = await environment
    .xdotool("search", "--onlyvisible", "--name", "^Ravelin$")
    .catch(() => "");
  return found === "" ? [] : found.split("\n");
}

test("a page that takes memory without end loses its process past the cap, and the window recovers", async () => {
  await session.waitFor("document.querySelector('.example-button') !== null");
  const windows = await mainWindows();
  const before = webProcess(program.pid);
  // 32 MiB every 10 ms, each page touched, kept for ever: up to 6 GiB without the cap.
  await session.execute(`
    window.__hoard = [];
    const timer = setInterval(() => {
      if (window.__hoard.length >= 192) return clearInterval(timer);
      window.__hoard.push(new Uint8Array(32 * 1048576).fill(1));
    }, 10);
  `);
  let peak = 0;
  let all = windows;
  for (let poll = 0; poll < 600 && all.length < 2; ++poll) {
    peak = Math.max(peak, residentMiB(before));
    await new Promise((resolve) => setTimeout(resolve, 20));
    if (poll % 10 === 0) all = await mainWindows();
  }
  expect(residentMiB(before)).toBe(0);
  // Sampled every 20 ms: the last moments before the end may fall between samples.
  expect(peak).toBeGreaterThan(CAP_MIB * 0.75);
  expect(peak).toBeLessThan(CAP_MIB + OVERSHOOT_MIB);
  // The recovery's message box; a key press closes it.
  expect(all).toHaveLength(2);
  const box = all.find((id) => !windows.includes(id))!;
  await environment.xdotool("windowfocus", "--sync", box);
  await environment.xdotool("key", "Return");
  await session.close().catch(() => {});
  session = await DesktopSession.attachToProgram(environment, program);
  await session.waitFor("document.querySelector('.example-button') !== null");
  expect(webProcess(program.pid)).not.toBe(before);
  console.log(
    `memory cap ${CAP_MIB} MiB: web process peak ${Math.round(peak)} MiB before it was ended`,
  );
});
