// Each hostile form of PDF in the real window: refused with its message, the page
// answering all along, the web process never 1 GiB above where it was before. The
// peak and the time to the message are printed beside those of a plain PDF of the
// same size (a random attachment), the figures of the closing note.
import { afterAll, beforeAll, expect, test } from "vitest";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HOSTILE_FORMS, writePdf } from "../browser/support/hostile-pdf";
import {
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
  type InspectableProgram,
} from "./support/desktop";
import { residentMiB, webProcess } from "./support/processes";

const ABOVE_IDLE_BOUND_MIB = 1024;

let folder: string;
let environment: DesktopEnvironment;
let program: InspectableProgram;
let session: DesktopSession;
const figures: string[] = [];
let plainSeconds = 0;

const files = HOSTILE_FORMS.map((form, index) => ({
  ...form,
  name: `form-${index + 1}.pdf`,
}));

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "ravelin-forms-"));
  for (const file of files)
    writeFileSync(join(folder, file.name), await file.build());
  // The plain PDF: one attachment of random bytes, about as large as a bomb's file.
  writeFileSync(
    join(folder, "plain.pdf"),
    await writePdf([
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.bin) 4 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /Filespec /F (a.bin) /UF (a.bin) /EF << /F 5 0 R >> >>",
      {
        dict: "<< /Type /EmbeddedFile /Length {len} >>",
        data: randomBytes(1100000),
      },
    ]),
  );
  environment = await DesktopEnvironment.start();
  program = await environment.startInspectable(ravelinBinary, [], folder);
  session = await DesktopSession.attachToProgram(environment, program);
  await session.waitFor("document.querySelector('.example-button') !== null");
});

afterAll(async () => {
  console.log(
    [
      "form | refusal | seconds | ratio to plain | web process peak above idle (MiB)",
      ...figures,
    ].join("\n"),
  );
  await session?.close();
  await program?.stop();
  await environment?.close();
  rmSync(folder, { recursive: true, force: true });
});

/** Opens a file by a second launch; the time until its document shows, the peak, and its error. */
async function open(name: string) {
  const web = webProcess(program.pid);
  const idle = residentMiB(web);
  const started = performance.now();
  const launch = await environment.launch(ravelinBinary, [name], folder);
  expect(launch.code).toBe(0);
  let peak = idle;
  let shown: { error: string | null } | null = null;
  for (let poll = 0; poll < 600 && shown === null; ++poll) {
    peak = Math.max(peak, residentMiB(web));
    shown = await session.execute<{ error: string | null } | null>(
      `
      const selected = document.querySelector(".invoice-list-item.active .list-file");
      if (selected === null || selected.textContent.trim() !== arguments[0]) return null;
      if (document.querySelector(".document-content") === null) return null;
      return { error: document.querySelector(".document-content .notice.error")?.textContent ?? null };
    `,
      name,
    );
    if (shown === null) await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const seconds = (performance.now() - started) / 1000;
  peak = Math.max(peak, residentMiB(web));
  expect(webProcess(program.pid)).toBe(web);
  return { seconds, above: peak - idle, error: shown?.error ?? "(not shown)" };
}

test("a plain PDF of the same size opens", async () => {
  const { seconds, above, error } = await open("plain.pdf");
  expect(error).not.toMatch(/Ressourcenlimit/);
  plainSeconds = seconds;
  figures.push(
    `plain PDF, 1.1 MB attachment | – | ${seconds.toFixed(2)} | 1.00 | ${Math.round(above)}`,
  );
});

test.each(files.map((file) => [file.form, file] as const))(
  "refuses %s",
  async (_label, file) => {
    const { seconds, above, error } = await open(file.name);
    expect(error).toBe(file.refusal);
    expect(above).toBeLessThan(ABOVE_IDLE_BOUND_MIB);
    figures.push(
      `${file.form} | ${file.refusal} | ${seconds.toFixed(2)} | ${(seconds / plainSeconds).toFixed(2)} | ${Math.round(above)}`,
    );
  },
);
