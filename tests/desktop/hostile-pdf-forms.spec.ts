// Each hostile form of PDF in the real window: refused with its message, the page
// answering all along, the web process never 1 GiB above where it was before.
// Times and ratios: bench/hostile-pdf.ts.
import { afterAll, beforeAll, expect, test } from "vitest";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HOSTILE_FORMS } from "../browser/support/hostile-pdf";
import {
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
  type InspectableProgram,
  startAttached,
  stopAttached,
} from "./support/desktop";
import { openMeasured, plainPdf } from "./support/measured-open";

const ABOVE_IDLE_BOUND_MIB = 1024;

let folder: string;
let environment: DesktopEnvironment;
let program: InspectableProgram;
let session: DesktopSession;

const files = HOSTILE_FORMS.map((form, index) => ({
  ...form,
  name: `form-${index + 1}.pdf`,
}));

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "ravelin-forms-"));
  for (const file of files)
    writeFileSync(join(folder, file.name), await file.build());
  writeFileSync(join(folder, "plain.pdf"), await plainPdf());
  ({ environment, program, session } = await startAttached(
    ravelinBinary,
    [],
    folder,
  ));
  await session.waitFor("document.querySelector('.example-button') !== null");
});

afterAll(async () => {
  await stopAttached({ session, program, environment });
  rmSync(folder, { recursive: true, force: true });
});

const open = (name: string) =>
  openMeasured(environment, session, program.pid, folder, name);

test("a plain PDF of the same size opens", async () => {
  const { error, sameWebProcess } = await open("plain.pdf");
  expect(error).not.toMatch(/Ressourcenlimit/);
  expect(sameWebProcess).toBe(true);
});

test.each(files.map((file) => [file.form, file] as const))(
  "refuses %s",
  async (_label, file) => {
    const { error, aboveIdleMiB, sameWebProcess } = await open(file.name);
    expect(error).toBe(file.refusal);
    expect(sameWebProcess).toBe(true);
    expect(aboveIdleMiB).toBeLessThan(ABOVE_IDLE_BOUND_MIB);
  },
);
