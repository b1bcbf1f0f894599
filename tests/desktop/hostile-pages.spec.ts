// A heavy PDF in the real window: 500 pages, each with its own image of
// 4000 × 4000 pixels (48 MB decoded). Paging through it keeps the web
// process's memory where the first pages put it.
import { afterAll, beforeAll, expect, test } from "vitest";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildPdf } from "../browser/support/pdf-builder";
import {
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
  type InspectableProgram,
  startAttached,
  stopAttached,
} from "./support/desktop";
import { residentMiB, webProcess } from "./support/processes";

/** Pages turned; each page kept would add its decoded image, about 46 MiB. */
const PAGES_TURNED = 30;
/**
 * Growth allowed over the first pages: the size of about eight pages kept, room for
 * the collector's own rhythm (without the release, 30 pages add about 1.2 GiB).
 */
const GROWTH_BOUND_MIB = 400;

let folder: string;
let environment: DesktopEnvironment;
let program: InspectableProgram;
let session: DesktopSession;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "ravelin-pages-"));
  writeFileSync(
    join(folder, "bilder-500.pdf"),
    buildPdf({ pages: 500, imageSide: 4000 }),
  );
  ({ environment, program, session } = await startAttached(
    ravelinBinary,
    ["bilder-500.pdf"],
    folder,
  ));
});

afterAll(async () => {
  await stopAttached({ session, program, environment });
  rmSync(folder, { recursive: true, force: true });
});

const SECTION =
  "document.querySelector(\"section[aria-label='Original-PDF']\")";

async function pageShown(page: number): Promise<void> {
  await session.waitFor(
    `${SECTION}?.querySelector(".pdf-controls > span")?.textContent === "Seite ${page} / 500" &&
     ${SECTION}.querySelector("[role=status]") === null`,
    1200,
  );
  expect(
    await session.execute(`return ${SECTION}.querySelector("[role=alert]");`),
  ).toBeNull();
}

test("paging through 500 image pages keeps the web process's memory bounded", async () => {
  await session.waitFor(
    "document.querySelectorAll('nav.tabs button').length > 0",
    1200,
  );
  await session.execute(
    `[...document.querySelectorAll("nav.tabs button")].find((b) => b.textContent === "Original-PDF").click();`,
  );
  const web = webProcess(program.pid);
  await pageShown(1);
  const next = `${SECTION}.querySelector("[aria-label='Nächste Seite']").click();`;
  for (let page = 2; page <= 4; ++page) {
    await session.execute(next);
    await pageShown(page);
  }
  const settled = residentMiB(web);
  let peak = settled;
  for (let page = 5; page < 5 + PAGES_TURNED; ++page) {
    await session.execute(next);
    await pageShown(page);
    peak = Math.max(peak, residentMiB(web));
  }
  expect(peak - settled).toBeLessThan(GROWTH_BOUND_MIB);
});
