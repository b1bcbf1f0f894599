// Every handed-over file has its outcome in the real program: the good ones
// open, each one that cannot be opened is named with its reason, and no
// launch loses its files to another's.
import { afterEach, expect, test } from "vitest";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { randomFillSync } from "node:crypto";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DesktopSession, ravelinBinary, repoRoot } from "./support/desktop";

const sample = join(repoRoot, "web", "public", "beispiel.xml");
const listed = "document.querySelectorAll('.invoice-list-item').length";
const idle = "document.querySelector('.import-progress') === null";
const MiB = 1024 * 1024;
let session: DesktopSession | undefined;
let folder: string | undefined;

afterEach(async () => {
  await session?.close();
  session = undefined;
  if (folder !== undefined) rmSync(folder, { recursive: true, force: true });
  folder = undefined;
});

function invoices(count: number, prefix = "r"): string[] {
  folder ??= mkdtempSync(join(tmpdir(), "ravelin-outcomes-"));
  return Array.from({ length: count }, (_, i) => {
    const path = join(folder!, `${prefix}${String(i).padStart(2, "0")}.xml`);
    copyFileSync(sample, path);
    return path;
  });
}

async function start(args: string[] = []): Promise<DesktopSession> {
  folder ??= mkdtempSync(join(tmpdir(), "ravelin-outcomes-"));
  session = await DesktopSession.start({ args, cwd: folder });
  await session.waitFor("document.querySelector('.app') !== null");
  return session;
}

async function names(): Promise<string[]> {
  return session!.execute<string[]>(`
    return Array.from(document.querySelectorAll(".invoice-list-item .list-file"),
      (item) => item.textContent.trim());
  `);
}

const toastText =
  "return document.querySelector('.toast span')?.textContent ?? null;";

/**
 * Waits until the page reaches `expression` and returns the last toast text shown
 * meanwhile: a toast lasts nine seconds, and on a busy machine the imports that
 * follow it can take longer.
 */
async function untilWithToast(
  expression: string,
  attempts: number,
): Promise<string> {
  let seen: string | null = null;
  for (let i = 0; i < attempts; ++i) {
    seen = (await session!.execute<string | null>(toastText)) ?? seen;
    if (await session!.execute<boolean>(`return Boolean(${expression});`)) {
      // A toast shown as the last file ends may come a moment later.
      for (let j = 0; j < 100 && seen === null; ++j) {
        await new Promise((resolve) => setTimeout(resolve, 50));
        seen = await session!.execute<string | null>(toastText);
      }
      if (seen === null) throw new Error("no toast was shown");
      return seen;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`page never reached: ${expression}`);
}

test("a bad path among good ones: the good ones open, the bad ones are named", async () => {
  const [first, second] = invoices(2);
  await start();
  const dir = folder!;
  writeFileSync(join(dir, "notiz.txt"), "keine Rechnung");
  const launch = await session!.environment.launch(
    ravelinBinary,
    [first!, "fehlt.xml", "notiz.txt", second!],
    dir,
  );
  expect(launch.code).toBe(0);
  const text = await untilWithToast(`${listed} === 2 && ${idle}`, 600);
  expect(await names()).toEqual(["r00.xml", "r01.xml"]);
  expect(text).toBe(
    "fehlt.xml: Datei ist nicht erreichbar.\n" +
      "notiz.txt: Nur XML- und PDF-Dateien dürfen geöffnet werden.",
  );
});

test("sixty launch arguments: fifty open, the other ten are named", async () => {
  const paths = invoices(60);
  await start(paths);
  const text = await untilWithToast(`${listed} === 50 && ${idle}`, 2400);
  expect(text.split("\n")).toEqual(
    Array.from(
      { length: 10 },
      (_, i) => `r${50 + i}.xml: Maximal 50 Dateien pro Import.`,
    ),
  );
  expect(await names()).not.toContain("r50.xml");
});

test("the 51st file of a second launch is named; the fifty open", async () => {
  const paths = invoices(51, "z");
  await start();
  const launch = await session!.environment.launch(
    ravelinBinary,
    paths,
    folder!,
  );
  expect(launch.code).toBe(0);
  expect(await untilWithToast(`${listed} === 50 && ${idle}`, 2400)).toBe(
    "z50.xml: Maximal 50 Dateien pro Import.",
  );
});

test("seven PDFs of 24 MiB: six open, the seventh is named at the session limit", async () => {
  folder = mkdtempSync(join(tmpdir(), "ravelin-outcomes-"));
  const paths = Array.from({ length: 7 }, (_, i) => {
    const bytes = Buffer.alloc(24 * MiB);
    randomFillSync(bytes);
    bytes.write("%PDF-1.7\n");
    const path = join(folder!, `gross-${i}.pdf`);
    writeFileSync(path, bytes);
    return path;
  });
  await start(paths);
  expect(await untilWithToast(`${listed} === 6 && ${idle}`, 4800)).toBe(
    "gross-6.pdf: Sitzungslimit von 150 MiB erreicht. Bitte Rechnungen schließen.",
  );
  expect(await names()).not.toContain("gross-6.pdf");
});

test("a hundred second launches at once open a hundred invoices", async () => {
  const paths = invoices(100, "s");
  await start();
  const launches = await Promise.all(
    paths.map((path) =>
      session!.environment.launch(ravelinBinary, [path], folder!),
    ),
  );
  expect(launches.map((launch) => launch.code)).toEqual(paths.map(() => 0));
  await session!.waitFor(`${listed} === 100 && ${idle}`, 4800);
  expect([...(await names())].sort()).toEqual(
    paths.map((path) => path.slice(path.lastIndexOf("/") + 1)),
  );
  expect(
    await session!.execute<boolean>(
      "return document.querySelector('.toast') === null;",
    ),
  ).toBe(true);
});
