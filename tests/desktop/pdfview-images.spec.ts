// A legal PDF with one page of 300 images of 4000 x 4000 pixels (each within pdf.js's
// 16-megapixel limit, 14 MB in all) in the real window's "Original-PDF" tab: the page
// stops once its decoded images pass their bound, the web process stays below its
// bound, and "Alle schließen" gives the memory back.
import { afterAll, beforeAll, expect, test } from "vitest";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { manyImagesPage } from "../browser/support/hostile-pdf";
import {
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
  type InspectableProgram,
  startAttached,
  stopAttached,
} from "./support/desktop";
import { residentMiB, webProcess } from "./support/processes";

/** Above idle: the view's image bound (512 MiB) plus one image being decoded and drawn. */
const ABOVE_IDLE_BOUND_MIB = 1024;
/** After "Alle schließen", within this of where it was before the file came. */
const RETURN_MIB = 100;

let folder: string;
let environment: DesktopEnvironment;
let program: InspectableProgram;
let session: DesktopSession;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "ravelin-images-"));
  writeFileSync(join(folder, "bilder.pdf"), await manyImagesPage(300, 4000));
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

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

test("the 300-image page ends within its bound and its memory comes back", async () => {
  const web = webProcess(program.pid);
  await sleep(2000);
  const idle = residentMiB(web);
  const launch = await environment.launch(
    ravelinBinary,
    ["bilder.pdf"],
    folder,
  );
  expect(launch.code).toBe(0);
  await session.waitFor(
    "document.querySelectorAll('.invoice-list-item').length === 1",
  );
  await session.waitFor(
    `[...document.querySelectorAll("nav.tabs button")].some((b) => b.textContent === "Original-PDF")`,
  );
  await session.execute(
    `[...document.querySelectorAll("nav.tabs button")].find((b) => b.textContent === "Original-PDF").click();`,
  );
  const started = performance.now();
  let peak = idle;
  let alert: string | null = null;
  for (let poll = 0; poll < 1200 && alert === null; ++poll) {
    peak = Math.max(peak, residentMiB(web));
    alert = await session.execute<string | null>(
      `return document.querySelector("section[aria-label='Original-PDF'] [role=alert]")?.textContent ?? null;`,
    );
    if (alert === null) await sleep(50);
  }
  const seconds = (performance.now() - started) / 1000;
  expect(alert).toBe("PDF-Seite überschreitet das Speicherlimit.");
  expect(webProcess(program.pid)).toBe(web);
  expect(peak - idle).toBeLessThan(ABOVE_IDLE_BOUND_MIB);
  await session.execute(
    `[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Alle schließen")).click();`,
  );
  await session.waitFor(
    "document.querySelectorAll('.invoice-list-item').length === 0",
  );
  let after = residentMiB(web);
  for (let wait = 0; wait < 60 && after - idle > RETURN_MIB; ++wait) {
    await sleep(500);
    after = residentMiB(web);
  }
  console.log(
    `300 images: idle ${Math.round(idle)} MiB, peak ${Math.round(peak)} MiB (+${Math.round(peak - idle)}), ` +
      `message after ${seconds.toFixed(1)} s, after "Alle schließen" ${Math.round(after)} MiB`,
  );
  expect(after - idle).toBeLessThan(RETURN_MIB);
});
