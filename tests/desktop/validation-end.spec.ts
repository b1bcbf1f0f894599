// The real program ended (SIGTERM, as a session's end or `kill` sends it)
// while a validator runs: its run folder, which holds a copy of the user's
// invoice, is gone and no validator process is left.
import { afterAll, beforeAll, expect, test } from "vitest";
import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import {
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
  repoRoot,
  type InspectableProgram,
  startAttached,
  stopAttached,
} from "./support/desktop";

const standIn = join(dirname(ravelinBinary), "ravelin_validator_standin");
const folder = mkdtempSync(join(tmpdir(), "ravelin-validation-end-"));
const program = join(folder, "ravelin");
const validation = join(folder, "validation");
// The program's temporary folder: where its run folders go.
const runs = join(folder, "runs");
// The project's sample, with the stand-in's switch that keeps it busy.
const invoice = join(folder, "slow.xml");

let environment: DesktopEnvironment;
let running: InspectableProgram;
let session: DesktopSession;

/** The processes whose program lies in the validator folder. */
function validatorProcesses(): number[] {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`).startsWith(validation);
      } catch {
        return false;
      }
    })
    .map(Number);
}

async function until(condition: () => boolean, what: string): Promise<void> {
  for (let attempt = 0; attempt < 200; ++attempt) {
    if (condition()) return;
    await new Promise((done) => setTimeout(done, 50));
  }
  throw new Error(`never: ${what}`);
}

beforeAll(async () => {
  copyFileSync(ravelinBinary, program);
  execFileSync(standIn, ["--install", validation]);
  mkdirSync(runs);
  const sample = readFileSync(
    join(repoRoot, "web", "public", "beispiel.xml"),
    "utf8",
  );
  writeFileSync(
    invoice,
    sample.replace(/\?>/, "?>\n<!-- ravelin-standin:sleep=30 -->"),
  );
  ({
    environment,
    program: running,
    session,
  } = await startAttached(program, [invoice], undefined, { TMPDIR: runs }));
});

afterAll(async () => {
  await stopAttached({ session, program: running, environment });
  rmSync(folder, { recursive: true, force: true });
});

test("ending the program during a validation leaves no run folder and no validator", async () => {
  await session.waitFor(
    "document.querySelector('.invoice-list-item') !== null",
  );
  await session.waitFor("document.querySelector('.import-progress') === null");
  await session.execute(
    `document.querySelector(".document-actions > button").click();`,
  );
  await until(
    () =>
      readdirSync(runs).some((name) => /^ravelin-[A-Za-z0-9]{6}$/.test(name)) &&
      validatorProcesses().length > 0,
    "a validator running in its run folder",
  );
  const [runFolder] = readdirSync(runs);
  expect(readdirSync(join(runs, runFolder!))).toContain("invoice.xml");

  await running.stop();
  await until(() => validatorProcesses().length === 0, "the validator gone");
  expect(readdirSync(runs)).toEqual([]);
});
