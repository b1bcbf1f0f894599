// Hostile PDFs in the real program, as ratios within one run: for each form of
// tests/browser/support/hostile-pdf.ts (a 1 GiB bomb of about 1 MB hidden in ordinary
// PDF syntax), the time until the window shows the refusal and the web process's peak
// above idle, against a plain PDF of the same size; then the corpus runner's peak
// resident memory on each bomb against a plain PDF.
// Run: cd web && npx tsx ../bench/hostile-pdf.ts
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HOSTILE_FORMS } from "../tests/browser/support/hostile-pdf";
import {
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
  repoRoot,
} from "../tests/desktop/support/desktop";
import { openMeasured, plainPdf } from "../tests/desktop/support/measured-open";

const folder = mkdtempSync(join(tmpdir(), "ravelin-hostile-bench-"));
const files = HOSTILE_FORMS.map((form, index) => ({
  ...form,
  name: `form-${index + 1}.pdf`,
}));
for (const file of files)
  writeFileSync(join(folder, file.name), await file.build());
writeFileSync(join(folder, "plain.pdf"), await plainPdf());

const environment = await DesktopEnvironment.start();
const program = await environment.startInspectable(ravelinBinary, [], folder);
const session = await DesktopSession.attachToProgram(environment, program);
try {
  await session.waitFor("document.querySelector('.example-button') !== null");
  const open = (name: string) =>
    openMeasured(environment, session, program.pid, folder, name);
  const plain = await open("plain.pdf");
  console.log(
    "form | shown | seconds | ratio to plain | web process peak above idle (MiB)",
  );
  console.log(
    `plain PDF | ${plain.error ?? "–"} | ${plain.seconds.toFixed(2)} | 1.00 | ${Math.round(plain.aboveIdleMiB)}`,
  );
  for (const file of files) {
    const run = await open(file.name);
    console.log(
      `${file.form} | ${run.error} | ${run.seconds.toFixed(2)} | ${(run.seconds / plain.seconds).toFixed(2)} | ${Math.round(run.aboveIdleMiB)}`,
    );
  }
} finally {
  await session.close();
  await program.stop();
  await environment.close();
}

// The corpus runner, one file per run: its peak resident memory (GNU time's %M, KiB).
const peakOf = (file: string) => {
  const run = spawnSync(
    "/usr/bin/time",
    [
      "-f",
      "%M",
      "npm",
      "--prefix",
      join(repoRoot, "web"),
      "run",
      "-s",
      "corpus",
      "--",
      file,
    ],
    { encoding: "utf8", stdio: ["ignore", "ignore", "pipe"] },
  );
  return Number(run.stderr.trim().split("\n").pop()) / 1024;
};
const plainPeak = peakOf(join(folder, "plain.pdf"));
console.log(`\ncorpus runner: plain PDF peak ${Math.round(plainPeak)} MiB`);
for (const file of files) {
  const peak = peakOf(join(folder, file.name));
  console.log(
    `${file.form}: peak ${Math.round(peak)} MiB (${(peak / plainPeak).toFixed(2)} x plain)`,
  );
}
rmSync(folder, { recursive: true, force: true });
