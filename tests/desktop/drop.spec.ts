// Files dragged from another program onto the real window, with real pointer
// input: the drag source offers them as a file manager does (a file list and
// text/uri-list); they open like a launch's, the page's drop zone shows while
// they are dragged over, and what is no local file is named.
import { afterAll, beforeAll, expect, test } from "vitest";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import {
  DesktopSession,
  probeBinary,
  repoRoot,
  type RunningProgram,
} from "./support/desktop";

const dragSource = join(dirname(probeBinary), "ravelin_drag_source");
const sample = join(repoRoot, "web", "public", "beispiel.xml");
const listed = "document.querySelectorAll('.invoice-list-item').length";
let session: DesktopSession;
let folder: string;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "ravelin-drop-"));
  session = await DesktopSession.start();
  await session.waitFor("document.querySelector('.example-button') !== null");
});

afterAll(async () => {
  await session?.close();
  rmSync(folder, { recursive: true, force: true });
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function geometry(text: string): {
  x: number;
  y: number;
  w: number;
  h: number;
} {
  const at = (name: string) =>
    Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(text)![1]);
  return { x: at("X"), y: at("Y"), w: at("WIDTH"), h: at("HEIGHT") };
}

/** Starts the drag source with `items`, beside the program's window. */
async function startSource(items: string[]): Promise<[RunningProgram, string]> {
  const env = session.environment;
  const source = env.start(dragSource, items, folder);
  const window = (
    await env.xdotool(
      "search",
      "--sync",
      "--onlyvisible",
      "--name",
      "^Ziehquelle$",
    )
  ).split("\n")[0]!;
  await env.xdotool("windowmove", "--sync", window, "1600", "100");
  return [source, window];
}

/** Presses on the source, moves onto the program's window and lets go there. */
async function drag(
  sourceWindow: string,
  whileOver: () => Promise<void>,
): Promise<void> {
  const env = session.environment;
  const from = geometry(
    await env.xdotool("getwindowgeometry", "--shell", sourceWindow),
  );
  const main = geometry(
    await env.xdotool(
      "getwindowgeometry",
      "--shell",
      await session.mainWindow(),
    ),
  );
  let x = from.x + Math.round(from.w / 2);
  let y = from.y + Math.round(from.h / 2);
  await env.xdotool("mousemove", "--sync", String(x), String(y));
  await env.xdotool("mousedown", "1");
  const toX = main.x + Math.round(main.w / 2);
  const toY = main.y + Math.round(main.h / 2);
  for (let step = 1; step <= 20; ++step) {
    x += Math.round((toX - x) / (21 - step));
    y += Math.round((toY - y) / (21 - step));
    await env.xdotool("mousemove", String(x), String(y));
    await sleep(30);
  }
  await sleep(300);
  await whileOver();
  await env.xdotool("mouseup", "1");
}

test("two invoices dragged from another program open, and the drop zone shows meanwhile", async () => {
  const first = join(folder, "gezogen-1.xml");
  const second = join(folder, "gezogen-2.xml");
  copyFileSync(sample, first);
  copyFileSync(sample, second);
  const [source, window] = await startSource([first, second]);
  try {
    let overlay = false;
    await drag(window, async () => {
      for (let i = 0; i < 40 && !overlay; ++i) {
        overlay = await session.execute<boolean>(
          "return document.querySelector('.drag-overlay') !== null;",
        );
        await sleep(50);
      }
      await session.screenshot("drop-overlay.png");
    });
    expect(overlay).toBe(true);
    await session.waitFor(`${listed} === 2`, 600);
    await session.waitFor(
      "document.querySelector('.import-progress') === null",
    );
    expect(
      await session.execute<string[]>(`
        return Array.from(document.querySelectorAll(".invoice-list-item .list-file"),
          (item) => item.textContent.trim());
      `),
    ).toEqual(["gezogen-1.xml", "gezogen-2.xml"]);
    expect(
      await session.execute<boolean>(
        "return document.querySelector('.drag-overlay') === null;",
      ),
    ).toBe(true);
  } finally {
    await source.stop();
  }
});

test("a dropped folder and an address that is no local file are named", async () => {
  const before = await session.execute<number>(`return ${listed};`);
  const inbox = join(folder, "Eingang");
  mkdirSync(inbox);
  const [source, window] = await startSource([
    inbox,
    "https://example.org/rechnung.xml",
  ]);
  try {
    await drag(window, async () => undefined);
    await session.waitFor("document.querySelector('.toast') !== null", 600);
    expect(
      await session.execute<string>(
        "return document.querySelector('.toast span').textContent;",
      ),
    ).toBe(
      "Eingang: Nur XML- und PDF-Dateien dürfen geöffnet werden.\n" +
        "https://example.org/rechnung.xml: Nur Dateien dieses Rechners können geöffnet werden.",
    );
    expect(await session.execute<number>(`return ${listed};`)).toBe(before);
  } finally {
    await source.stop();
  }
});
