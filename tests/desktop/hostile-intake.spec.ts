// Files handed to the real program in ways a file manager or another user
// does: many launches at once while a batch runs, a file swapped for a link
// while it is loaded, an invoice with a very long comment.
import { afterAll, beforeAll, expect, test } from "vitest";
import {
  copyFileSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DesktopSession, ravelinBinary, repoRoot } from "./support/desktop";

const sample = join(repoRoot, "web", "public", "beispiel.xml");
let session: DesktopSession;
let folder: string;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "ravelin-hostile-"));
  session = await DesktopSession.start();
});

afterAll(async () => {
  await session?.close();
  rmSync(folder, { recursive: true, force: true });
});

const listedCount = "document.querySelectorAll('.invoice-list-item').length";

function toasts(): Promise<string[]> {
  return session.execute<string[]>(
    "return Array.from(document.querySelectorAll('.toast'), (t) => t.textContent.trim());",
  );
}

test("thirty quick launches with one file each open thirty invoices", async () => {
  const names = Array.from(
    { length: 30 },
    (_, i) => `rechnung-${String(i).padStart(2, "0")}.xml`,
  );
  for (const name of names) copyFileSync(sample, join(folder, name));
  // What a file manager does with "open with" on thirty files: thirty
  // programs at once, each handing one file to the running one.
  const launches = await Promise.all(
    names.map((name) =>
      session.environment.launch(ravelinBinary, [name], folder),
    ),
  );
  expect(launches.map((launch) => launch.code)).toEqual(names.map(() => 0));
  await session.waitFor(`${listedCount} === 30`, 1200);
  await session.waitFor("document.querySelector('.import-progress') === null");
  const listed = await session.execute<string[]>(`
    return Array.from(document.querySelectorAll(".invoice-list-item .list-file"),
      (item) => item.textContent.trim());
  `);
  expect([...listed].sort()).toEqual(names);
  expect(await toasts()).not.toContain("Ein Import läuft bereits.");
});

test("an invoice with a comment of 7 MiB imports", async () => {
  const text = readFileSync(sample, "utf8");
  const end = text.indexOf("?>") + 2;
  const comment = `<!--${"Anmerkung ".repeat((7 * 1024 * 1024) / 10)}-->`;
  const path = join(folder, "lange-anmerkung.xml");
  writeFileSync(path, text.slice(0, end) + "\n" + comment + text.slice(end));
  const before = await session.execute<number>(`return ${listedCount};`);
  const launch = await session.environment.launch(
    ravelinBinary,
    [path],
    folder,
  );
  expect(launch.code).toBe(0);
  await session.waitFor(`${listedCount} === ${before + 1}`, 1200);
  await session.waitFor("document.querySelector('.import-progress') === null");
  expect(
    await session.execute<string>(
      "return document.querySelector('.document-title h1').textContent;",
    ),
  ).toBe("RE-2026-0042");
  expect(await toasts()).toEqual([]);
});
