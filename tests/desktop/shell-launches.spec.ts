// The real program's session list fills from the command line of its first
// launch and from every later launch that hands its files over.
import { afterAll, beforeAll, expect, test } from "vitest";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { repoRoot, testdataDir } from "../browser/support/testdata";
import { hasCorpus, itCorpus } from "../../web/src/engine/testing/corpus";
import { DesktopSession, ravelinBinary } from "./support/desktop";

const firstLaunch = [
  "zugferd-corpus/XML-Rechnung/CII/EN16931_Einfach.cii.xml",
  "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml",
].map((path) => join(testdataDir, path));
const secondLaunch = [
  "en16931/ubl-examples/ubl-tc434-example1.xml",
  "zugferd-corpus/XML-Rechnung/FX/EN16931_Elektron.pdf",
].map((path) => join(testdataDir, path));

let session: DesktopSession;
let folder: string;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "ravelin-launch-"));
  // Without the corpus the project's own sample stands in, so that the later
  // tests find a filled session list all the same.
  const args = hasCorpus ? firstLaunch : [join(repoRoot, "web/public/beispiel.xml")];
  session = await DesktopSession.start({ args });
  if (!hasCorpus) {
    await session.waitFor("document.querySelectorAll('.invoice-list-item').length === 1");
  }
});

afterAll(async () => {
  await session?.close();
  rmSync(folder, { recursive: true, force: true });
});

function listed(): Promise<string[]> {
  return session.execute<string[]>(`
    return Array.from(document.querySelectorAll(".invoice-list-item .list-file"),
      (item) => item.textContent.trim());
  `);
}

itCorpus("the files of a first and a second launch appear in the session list", async () => {
  await session.waitFor("document.querySelectorAll('.invoice-list-item').length === 2");
  expect(await listed()).toEqual(firstLaunch.map((path) => basename(path)));
  expect(
    await session.execute<string>(
      "return document.querySelector('.document-title h1').textContent;",
    ),
  ).toBe("123456XX");

  // Relative paths against the second launch's folder; an option is no file.
  for (const path of secondLaunch) copyFileSync(path, join(folder, basename(path)));
  const launch = await session.environment.launch(
    ravelinBinary,
    ["--neu", ...secondLaunch.map((path) => basename(path))],
    folder,
  );
  expect(launch.code).toBe(0);
  await session.waitFor("document.querySelectorAll('.invoice-list-item').length === 4");
  await session.waitFor("document.querySelector('.import-progress') === null");
  expect(await listed()).toEqual([...firstLaunch, ...secondLaunch].map((path) => basename(path)));
  expect(
    await session.execute<string>(
      "return document.querySelector('.document-title h1').textContent;",
    ),
  ).toBe("181301674");
  expect(
    await session.execute<string | null>("return document.querySelector('.toast');"),
  ).toBeNull();
  await session.screenshot("desktop-session-launches.png");
});

test("the sample invoice loads from the embedded files", async () => {
  await session.execute("document.querySelector('.sidebar-footer button:last-child').click();");
  await session.waitFor("document.querySelector('.example-button') !== null");
  await session.execute("document.querySelector('.example-button').click();");
  await session.waitFor("document.querySelectorAll('.invoice-list-item').length === 1");
  expect(await listed()).toEqual(["VKZ-Beispielrechnung.xml"]);
  expect(
    await session.execute<string>(
      "return document.querySelector('.document-title h1').textContent;",
    ),
  ).toBe("RE-2026-0042");
});
