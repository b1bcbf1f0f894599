// A web process that ends (the system's out-of-memory killer, a crash) loses
// no session: the host keeps the files the page opened, and the new page opens
// them again, all but the one that was in work, which is named.
import { afterAll, beforeAll, expect, test } from "vitest";
import { randomFillSync } from "node:crypto";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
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

const sample = join(repoRoot, "web", "public", "beispiel.xml");
const listed = "document.querySelectorAll('.invoice-list-item').length";
let environment: DesktopEnvironment;
let program: InspectableProgram;
let session: DesktopSession;
let folder: string;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "ravelin-recovery-"));
  copyFileSync(sample, join(folder, "erste.xml"));
  copyFileSync(sample, join(folder, "zweite.xml"));
  // Large enough that its import is still running when the process is killed.
  const pdf = Buffer.alloc(24 * 1024 * 1024);
  randomFillSync(pdf);
  pdf.write("%PDF-1.7\n");
  writeFileSync(join(folder, "dritte.pdf"), pdf);
  ({ environment, program, session } = await startAttached(
    ravelinBinary,
    ["erste.xml", "zweite.xml"],
    folder,
  ));
});

afterAll(async () => {
  await stopAttached({ session, program, environment });
  rmSync(folder, { recursive: true, force: true });
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

test("killed with three invoices open, the two done come back and the one in work is named", async () => {
  await session.waitFor(`${listed} === 2`, 600);
  await session.waitFor("document.querySelector('.import-progress') === null");
  const launch = environment.launch(ravelinBinary, ["dritte.pdf"], folder);
  await session.waitFor(
    "document.querySelector('.import-progress')?.textContent.includes('dritte.pdf')",
    600,
  );
  expect((await launch).code).toBe(0);
  const before = webProcess(program.pid);
  process.kill(before, "SIGKILL");

  // The message box beside the window; closed by a key press.
  let box: string | undefined;
  for (let attempt = 0; attempt < 200 && box === undefined; ++attempt) {
    await sleep(50);
    const found = await environment
      .xdotool("search", "--onlyvisible", "--name", "^Ravelin$")
      .catch(() => "");
    const windows = found === "" ? [] : found.split("\n");
    if (windows.length > 1) box = windows[windows.length - 1];
  }
  expect(box).toBeDefined();

  await session.close();
  session = await DesktopSession.attachToProgram(environment, program);
  expect(webProcess(program.pid)).not.toBe(before);
  await session.waitFor(`${listed} === 2`, 600);
  await session.waitFor("document.querySelector('.import-progress') === null");
  expect(
    await session.execute<string[]>(`
      return Array.from(document.querySelectorAll(".invoice-list-item .list-file"),
        (item) => item.textContent.trim());
    `),
  ).toEqual(["erste.xml", "zweite.xml"]);
  await session.waitFor("document.querySelector('.toast') !== null");
  expect(
    await session.execute<string>(
      "return document.querySelector('.toast span').textContent;",
    ),
  ).toBe(
    "dritte.pdf: Nicht wieder geöffnet: Die Datei war in Arbeit, als die Ansicht unerwartet endete.",
  );
  await environment.xdotool("windowfocus", "--sync", box!);
  await environment.xdotool("key", "Return");
});
