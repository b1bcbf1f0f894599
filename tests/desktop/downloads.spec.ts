// Exports and outside links in the real window, clicked through xdotool: every
// download asks where to save it in the platform's save dialog, replaces a file
// only after asking, and the imprint link goes to the system's browser.
import { afterAll, beforeAll, expect, test } from "vitest";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import {
  DesktopEnvironment,
  DesktopSession,
  repoRoot,
} from "./support/desktop";
import { screenshotScreen } from "./support/screen";

let environment: DesktopEnvironment;
let session: DesktopSession;
let downloads: string;
let original: string;
let originalBytes: Buffer;
let browserCalls: string;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

beforeAll(async () => {
  environment = await DesktopEnvironment.start();
  const home = environment.home;
  downloads = join(home, "Downloads");
  mkdirSync(downloads);
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(
    join(home, "config", "user-dirs.dirs"),
    'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n',
  );
  // The user's own invoice in the home folder, with a byte order mark.
  original = join(home, "rechnung.xml");
  originalBytes = Buffer.concat([
    Buffer.from([0xef, 0xbb, 0xbf]),
    readFileSync(join(repoRoot, "web", "public", "beispiel.xml")),
  ]);
  writeFileSync(original, originalBytes);
  // A default browser that only writes down what it was asked to open.
  browserCalls = join(home, "browser-calls.txt");
  const browser = join(home, "test-browser");
  writeFileSync(
    browser,
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${browserCalls}'\n`,
  );
  chmodSync(browser, 0o755);
  mkdirSync(join(home, "data", "applications"), { recursive: true });
  writeFileSync(
    join(home, "data", "applications", "ravelin-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test-Browser\nExec=${browser} %u\nMimeType=x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(home, "config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=ravelin-test-browser.desktop\n",
  );
  session = await startViewer(environment, original);
});

/** The viewer in `environment` with one invoice opened. */
async function startViewer(
  environment: DesktopEnvironment,
  invoice: string,
): Promise<DesktopSession> {
  // GTK draws its dialogs with cairo, so a picture of the X screen shows them.
  const started = await DesktopSession.attach(
    environment,
    { args: [invoice], env: { GSK_RENDERER: "cairo" } },
    true,
  );
  await started.waitFor("document.querySelector('.invoice-paper') !== null");
  return started;
}

afterAll(async () => {
  await session?.close();
});

/** A real mouse click on the centre of the element the expression finds. */
const click = (expression: string) => session.click(expression);

const button = (text: string) =>
  `[...document.querySelectorAll("button, a")].find((e) => e.textContent.trim() === ${JSON.stringify(text)})`;

/** Opens the export menu, unless it is open, and chooses an item. */
async function exportItem(label: string): Promise<void> {
  if (
    !(await session.execute<boolean>(
      "return document.querySelector('details.export-menu').open;",
    ))
  ) {
    await click("document.querySelector('details.export-menu > summary')");
    await session.waitFor("document.querySelector('details.export-menu').open");
  }
  await click(button(label));
}

async function visibleWindows(): Promise<string[]> {
  try {
    // The question has no title of its own; every window of the program has its class.
    return (
      await environment.xdotool(
        "search",
        "--onlyvisible",
        "--class",
        "^ravelin$",
      )
    ).split("\n");
  } catch {
    return [];
  }
}

/** The save dialog, once it is shown. */
async function saveDialog(): Promise<string> {
  const found = await environment.xdotool(
    "search",
    "--sync",
    "--onlyvisible",
    "--name",
    "^Speichern unter$",
  );
  return found.split("\n")[0]!;
}

async function saveDialogOpen(): Promise<boolean> {
  try {
    await environment.xdotool(
      "search",
      "--onlyvisible",
      "--name",
      "^Speichern unter$",
    );
    return true;
  } catch {
    return false;
  }
}

/** A picture of the screen with `window` on top: without a window manager nothing raises it. */
async function look(window: string, name: string): Promise<void> {
  await environment.xdotool("windowraise", window);
  await sleep(700);
  await screenshotScreen(environment, name, window);
}

/** Replaces the proposed name by `path` and confirms, as a user types it. */
async function saveAs(dialog: string, path?: string): Promise<void> {
  await environment.xdotool("windowfocus", "--sync", dialog);
  if (path !== undefined) {
    await environment.xdotool("key", "ctrl+a");
    await environment.xdotool("type", "--delay", "15", path);
  }
  await environment.xdotool("key", "Return");
}

async function toast(): Promise<string | null> {
  return session.execute<string | null>(
    "return document.querySelector('.toast')?.textContent ?? null;",
  );
}

async function clearToast(): Promise<void> {
  await session.execute("document.querySelector('.toast button')?.click();");
  await session.waitFor("document.querySelector('.toast') === null");
}

/** The question GTK asks before replacing: a window that was not there before. */
async function replaceQuestion(before: string[]): Promise<string> {
  for (let attempt = 0; attempt < 100; attempt++) {
    const added = (await visibleWindows()).filter((id) => !before.includes(id));
    if (added.length > 0) return added[0]!;
    await sleep(100);
  }
  throw new Error("no question before replacing");
}

test("the save dialog opens in the download folder with the proposed name, and saves byte for byte where chosen", async () => {
  await exportItem("Unveränderte Originaldatei");
  const dialog = await saveDialog();
  await look(dialog, "desktop-save-dialog.png");
  // The proposed name sits in the name field, the folder is the download folder.
  await saveAs(dialog);
  const proposed = join(downloads, "rechnung.xml");
  await session.waitFor(
    `document.querySelector('.toast')?.textContent === ${JSON.stringify(`Gespeichert: ${proposed}`)}`,
  );
  expect(readFileSync(proposed)).toEqual(originalBytes);
  await clearToast();

  const chosen = join(environment.home, "Ablage", "kopie.xml");
  mkdirSync(join(environment.home, "Ablage"));
  await exportItem("Unveränderte Originaldatei");
  await saveAs(await saveDialog(), chosen);
  await session.waitFor(
    `document.querySelector('.toast')?.textContent === ${JSON.stringify(`Gespeichert: ${chosen}`)}`,
  );
  expect(readFileSync(chosen)).toEqual(originalBytes);
  expect(readFileSync(original)).toEqual(originalBytes);
  await clearToast();
});

test("choosing an existing file asks before replacing it; saying no keeps its bytes and saves nothing", async () => {
  await exportItem("Rechnungs-XML");
  const dialog = await saveDialog();
  const before = await visibleWindows();
  await saveAs(dialog, original);
  const question = await replaceQuestion(before);
  await look(question, "desktop-save-replace-question.png");
  await environment.xdotool("windowfocus", "--sync", question);
  await environment.xdotool("key", "Escape");
  // Back in the save dialog; cancelling it cancels the download.
  await environment.xdotool("windowfocus", "--sync", dialog);
  await environment.xdotool("key", "Escape");
  for (let i = 0; i < 50 && (await saveDialogOpen()); i++) await sleep(100);
  expect(await saveDialogOpen()).toBe(false);
  await sleep(1000);
  expect(await toast()).toBeNull();
  expect(readFileSync(original)).toEqual(originalBytes);
});

test("two exports of the same name never replace each other silently", async () => {
  const csv = join(downloads, "positionen.csv");
  await exportItem("Positionen als CSV");
  await saveAs(await saveDialog());
  await session.waitFor(
    `document.querySelector('.toast')?.textContent === ${JSON.stringify(`Gespeichert: ${csv}`)}`,
  );
  const first = readFileSync(csv);
  expect([...first.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  expect(first.toString("utf8")).toContain('"Servicestunde"');
  await clearToast();
  // The same name again: the dialog asks, and the first file stays.
  writeFileSync(csv, "eigene Notizen\n");
  await exportItem("Positionen als CSV");
  const dialog = await saveDialog();
  const before = await visibleWindows();
  await saveAs(dialog);
  const question = await replaceQuestion(before);
  await environment.xdotool("windowfocus", "--sync", question);
  await environment.xdotool("key", "Escape");
  await environment.xdotool("windowfocus", "--sync", dialog);
  await environment.xdotool("key", "Escape");
  await sleep(1000);
  expect(readFileSync(csv, "utf8")).toBe("eigene Notizen\n");
  expect(readdirSync(downloads).sort()).toEqual([
    "positionen.csv",
    "rechnung.xml",
  ]);
});

test("downloads other than the page's own object URLs are refused without a dialog", async () => {
  await session.execute(`
    const a = document.createElement("a");
    a.href = "data:text/plain,fremd";
    a.download = "fremd.txt";
    document.body.append(a);
    a.click();
    a.remove();
  `);
  await sleep(1500);
  expect(await saveDialogOpen()).toBe(false);
  expect(existsSync(join(downloads, "fremd.txt"))).toBe(false);
});

test("both imprint links ask the system's browser to open them, and the window stays on the local page", async () => {
  await session.execute(
    "document.querySelector('details.export-menu').open = false;",
  );
  const href = await session.execute<string>(
    "return document.querySelector('.app-footer a').href;",
  );
  expect(href.startsWith("https://")).toBe(true);
  await click(button("Impressum"));
  for (let i = 0; i < 100 && !existsSync(browserCalls); i++) await sleep(100);
  expect(readFileSync(browserCalls, "utf8")).toBe(`${href}\n`);
  expect(await session.url()).toBe("ravelin://localhost/index.html");
  expect(
    await session.execute<boolean>(
      "return document.querySelector('.invoice-paper') !== null;",
    ),
  ).toBe(true);

  // Any other scheme stays refused, and nothing is handed on.
  for (const [index, address] of [
    "http://www.larkmoor.example/",
    "file:///etc/passwd",
  ].entries()) {
    await session.execute(
      `const a = document.createElement("a");
       a.id = "fremd-" + arguments[1];
       a.href = arguments[0];
       a.target = arguments[1] === 0 ? "_blank" : "_self";
       a.textContent = "Fremder Link";
       a.style = "position: fixed; left: 20px; top: 20px; padding: 10px; background: #fff; z-index: 99";
       document.body.append(a);`,
      address,
      index,
    );
    await click(`document.getElementById("fremd-${index}")`);
    await sleep(1000);
    await session.execute(
      `document.getElementById("fremd-${index}").remove();`,
    );
  }
  expect(readFileSync(browserCalls, "utf8")).toBe(`${href}\n`);
  expect(await session.url()).toBe("ravelin://localhost/index.html");
  // The terms' "Vollständiges Impressum" goes the same way.
  await click(
    `document.querySelector(".release-actions button:nth-of-type(2)")`,
  );
  await session.waitFor("document.querySelector('dialog.release-dialog').open");
  await click(button("Vollständiges Impressum"));
  for (let i = 0; i < 100; i++) {
    if (readFileSync(browserCalls, "utf8").split("\n").length > 2) break;
    await sleep(100);
  }
  expect(readFileSync(browserCalls, "utf8")).toBe(`${href}\n${href}\n`);
  expect(await session.url()).toBe("ravelin://localhost/index.html");
  await session.execute(
    "document.querySelector('dialog.release-dialog').close();",
  );
});

test("without a download folder the save dialog opens in the home folder", async () => {
  await session.close();
  environment = await DesktopEnvironment.start();
  const invoice = join(environment.home, "eingang.xml");
  writeFileSync(invoice, originalBytes);
  session = await startViewer(environment, invoice);
  await exportItem("Rechnungs-XML");
  await saveAs(await saveDialog());
  const saved = join(environment.home, "rechnung.xml");
  await session.waitFor(
    `document.querySelector('.toast')?.textContent === ${JSON.stringify(`Gespeichert: ${saved}`)}`,
  );
  // The invoice's XML text as UTF-8, without the byte order mark of the file.
  expect(readFileSync(saved)).toEqual(originalBytes.subarray(3));
});
