// "Drucken" in the real program's window. A page under remote control never gets
// a print dialog from WebKit, so the test has two parts: under WebDriver a real
// click shows the full overview; then the program runs on its own, a real click
// opens GTK's print dialog over the window, and printing to a file gives the
// overview on A4 pages. The view PDF, too, is rendered in the window and saved
// through the program's save dialog.
import { afterAll, beforeAll, expect } from "vitest";
import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { testdataDir } from "../browser/support/testdata";
import { pdfPages } from "../../web/src/app/print/testing/pdf-text";
import { longInvoiceXml } from "../../web/src/app/print/testing/long-invoice";
import { itCorpus } from "../../web/src/engine/testing/corpus";
import {
  artifactPath,
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
} from "./support/desktop";
import { screenshotScreen } from "./support/screen";

const invoice = join(
  testdataDir,
  "xrechnung-testsuite/business-cases/extension/04.03a-INVOICE_ubl.xml",
);

let environment: DesktopEnvironment;

beforeAll(async () => {
  environment = await DesktopEnvironment.start();
});

afterAll(async () => {
  await environment?.close();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const xdotool = (...args: string[]) => environment.xdotool(...args);

/** Visible windows with exactly this title. */
async function windowsNamed(title: string): Promise<string[]> {
  try {
    return (
      await xdotool("search", "--onlyvisible", "--name", `^${title}$`)
    ).split("\n");
  } catch {
    return []; // xdotool fails when nothing matches
  }
}

async function until<T>(
  what: string,
  probe: () => Promise<T | undefined>,
): Promise<T> {
  for (let attempt = 0; attempt < 300; attempt++) {
    const value = await probe();
    if (value !== undefined) return value;
    await sleep(100);
  }
  throw new Error(`never happened: ${what}`);
}

async function click(window: string, x: number, y: number): Promise<void> {
  await xdotool("mousemove", "--window", window, String(x), String(y));
  await xdotool("click", "1");
}

/**
 * Starts the program on its own with the files, opens the print dialog by a real click
 * on "Drucken" and prints to a file ("Print to File", then "Print"); returns the file.
 */
async function printToFile(
  args: string[],
  env: Record<string, string> = {},
): Promise<string> {
  expect(button).toBeDefined();
  const output = join(environment.home, "output.pdf");
  rmSync(output, { force: true });
  const program = environment.start(ravelinBinary, args, environment.home, env);
  try {
    const main = await until(
      "the main window",
      async () => (await windowsNamed("Ravelin"))[0],
    );
    // The page waits while the dialog is open, so the window keeps the last picture
    // it had: let the invoice reach the screen first. Until the invoice is shown, a
    // click at the button's place finds nothing.
    await sleep(3000);
    const dialog = await until("the print dialog", async () => {
      await click(main, button.x, button.y);
      await sleep(500);
      return (await windowsNamed("Print"))[0];
    });
    expect(await xdotool("getwindowpid", dialog)).toBe(String(program.pid));
    // It is the window's own dialog: transient for it, so it stays above it.
    const transient = execFileSync(
      "xprop",
      ["-id", dialog, "WM_TRANSIENT_FOR"],
      {
        env: environment.env,
        encoding: "utf8",
      },
    );
    expect(Number(/window id # (0x[0-9a-f]+)/.exec(transient)?.[1])).toBe(
      Number(main),
    );
    await sleep(1000); // the dialog lists its printers
    // GTK's dialog is missing from the screen's own picture under Xvfb: one each.
    await screenshotScreen(environment, "desktop-print-window.png", main);
    await screenshotScreen(environment, "desktop-print-dialog.png", dialog);

    // "Print to File", then "Print": GTK writes output.pdf into the home folder.
    await click(dialog, 84, 92);
    await sleep(300);
    await screenshotScreen(environment, "desktop-print-to-file.png", dialog);
    await click(dialog, 570, 487);
    await until("the printed file", async () =>
      (await windowsNamed("Print")).length === 0 &&
      existsSync(output) &&
      statSync(output).size > 0
        ? true
        : undefined,
    );
    await sleep(500);
    return output;
  } finally {
    await program.stop();
  }
}

/** Where "Drucken" sits in the window, found while the page shows another tab. */
let button: { x: number; y: number };

itCorpus(
  "a real click on Drucken shows the full overview, whatever was shown before",
  async () => {
    const session = await DesktopSession.attach(environment, {
      args: [invoice],
    });
    try {
      await session.waitFor(
        "document.querySelector('.invoice-list-item') !== null",
      );
      await session.waitFor(
        "document.querySelector('.import-progress') === null",
      );
      await session.execute(
        `document.querySelector(".view-options input[type=checkbox]").click();`,
      );
      await session.execute(
        `[...document.querySelectorAll("nav.tabs button")].find((b) => b.textContent === "XML").click();`,
      );
      await session.waitFor("document.querySelector('.xml-view') !== null");
      button = await session.execute<{ x: number; y: number }>(`
      const box = [...document.querySelectorAll(".document-actions button")]
        .find((b) => b.textContent === "Drucken" && !b.disabled).getBoundingClientRect();
      return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
    `);
      const [main] = await windowsNamed("Ravelin");
      await click(main!, button.x, button.y);
      await session.waitFor(
        `document.querySelector("nav.tabs .active")?.textContent === "Übersicht"`,
      );
      expect(
        await session.execute(`return {
        compact: document.querySelector(".view-options input[type=checkbox]").checked,
        lines: document.querySelectorAll(".invoice-paper tbody tr").length,
      };`),
      ).toEqual({ compact: false, lines: 57 });
    } finally {
      await session.close();
    }
  },
);

/**
 * "Rechnung als Ansichts-PDF" by real clicks in the window, saved through the save
 * dialog into the home folder; returns the saved file's pages.
 */
async function saveViewPdf(file: string, saveName: string): Promise<string[]> {
  rmSync(join(environment.home, saveName), { force: true });
  const session = await DesktopSession.attach(environment, { args: [file] });
  try {
    await session.waitFor("document.querySelector('.invoice-paper') !== null");
    const [main] = await windowsNamed("Ravelin");
    const centre = (expression: string) =>
      session.execute<{ x: number; y: number }>(`
          const box = (${expression}).getBoundingClientRect();
          return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
        `);
    const summary = await centre(
      "document.querySelector('details.export-menu > summary')",
    );
    await click(main!, summary.x, summary.y);
    await session.waitFor("document.querySelector('details.export-menu').open");
    const item = await centre(
      `[...document.querySelectorAll(".export-menu button")].find((b) => b.textContent === "Rechnung als Ansichts-PDF")`,
    );
    await click(main!, item.x, item.y);
    const dialog = (
      await xdotool(
        "search",
        "--sync",
        "--onlyvisible",
        "--name",
        "^Speichern unter$",
      )
    ).split("\n")[0]!;
    await xdotool("windowfocus", "--sync", dialog);
    await xdotool("key", "Return");
    // Without a download folder the dialog proposes the home folder.
    const saved = join(environment.home, saveName);
    const toast = await session
      .waitFor(
        `(document.querySelector('.toast')?.textContent ?? "").length > 0`,
      )
      .then(() =>
        session.execute<string>(
          "return document.querySelector('.toast').textContent",
        ),
      );
    expect(toast).toBe(`Gespeichert: ${saved}`);
    await session.waitFor(
      `document.querySelector('.toast')?.textContent === ${JSON.stringify(`Gespeichert: ${saved}`)}`,
    );
    return pdfPages(new Uint8Array(readFileSync(saved)));
  } finally {
    await session.close();
  }
}

itCorpus(
  "the view PDF loads its chunks and font from the program and is saved through the save dialog",
  async () => {
    const pages = await saveViewPdf(invoice, "12345-ansicht.pdf");
    expect(pages.length).toBeGreaterThan(1);
    expect(pages[0]!.split("\n").slice(0, 2)).toEqual(["RECHNUNG", "12345"]);
    expect(pages.at(-1)).toContain(
      `Ravelin · Seite ${pages.length} / ${pages.length}`,
    );
  },
);

itCorpus(
  "the rendering fetches the symbol fonts from the program when a text needs them",
  async () => {
    const file = join(environment.home, "symbole.xml");
    writeFileSync(
      file,
      readFileSync(invoice, "utf8").replace(
        "M. Meier Handwerk GbR",
        "M. Meier ≥ Handwerk → GbR ✓",
      ),
    );
    const pages = await saveViewPdf(file, "12345-ansicht.pdf");
    expect(pages.join("\n")).toContain("M. Meier ≥ Handwerk → GbR ✓");
  },
);

itCorpus(
  "a real click on Drucken opens the print dialog of the window, and it prints A4",
  async () => {
    expect(button).toBeDefined();
    // A user whose locale prints on Letter still gets A4 first.
    const locales = join(environment.home, "locales");
    mkdirSync(locales);
    execFileSync("localedef", [
      "-i",
      "en_US",
      "-f",
      "UTF-8",
      join(locales, "en_US.UTF-8"),
    ]);
    const output = await printToFile([invoice], {
      LOCPATH: locales,
      LC_ALL: "en_US.UTF-8",
    });
    try {
      const info = execFileSync("pdfinfo", [output], { encoding: "utf8" });
      expect(info).toMatch(/Page size:\s+595(\.\d+)? x 842(\.\d+)? pts \(A4\)/);
      const pages = pdfPages(new Uint8Array(readFileSync(output)));
      expect(pages.length).toBeGreaterThan(1);
      // The print path sets ligatures (ﬀ); compatibility forms compare as letters.
      const text = pages.join("\n").normalize("NFKC");
      for (const part of [
        "12345",
        "M. Meier Handwerk GbR",
        "Ortbetonstützwand Los 15/16",
        "Offener Zahlbetrag",
      ]) {
        expect(text).toContain(part);
      }
      for (const absent of [
        "Exportieren",
        "Erneut prüfen",
        "Rechnungen durchsuchen",
        "Schnell kopieren",
      ]) {
        expect(text).not.toContain(absent);
      }
      copyFileSync(output, artifactPath("desktop-printed.pdf"));
    } finally {
      rmSync(output, { force: true });
    }
  },
);

// 300 lines: more than the window's lines table holds in the page at a time, so the
// print copy draws them from the data.
itCorpus.each([[60], [300]])(
  "printing a %i-line invoice repeats the lines table's header on the next page and loses no line",
  async (count) => {
    const file = join(environment.home, `${count}-positionen.xml`);
    writeFileSync(file, longInvoiceXml(count));
    const output = await printToFile([file]);
    try {
      copyFileSync(output, artifactPath(`desktop-printed-${count}.pdf`));
      const pages = pdfPages(new Uint8Array(readFileSync(output))).map((page) =>
        page.normalize("NFKC"),
      );
      expect(pages.length).toBeGreaterThan(2);
      const header =
        /POS\.\s+BEZEICHNUNG\s+MENGE\s+EINZELPREIS\s+UST\.\s+NETTO/i;
      expect(pages[0]).toMatch(header);
      expect(pages[1]).toMatch(header);
      // Every page the lines run over starts them below a header; no line is lost.
      const totals = pages.findIndex((page) =>
        page.includes("Offener Zahlbetrag"),
      );
      for (const page of pages.slice(0, totals + 1)) {
        if (/(^|\n)\s*\d+\s/.test(page)) expect(page).toMatch(header);
      }
      const ids = pages
        .join("\n")
        .split("\n")
        .map((line) => /^(\d+) /.exec(line)?.[1])
        .filter((id) => id !== undefined)
        .map(Number)
        .filter((id) => id >= 1 && id <= count);
      for (let id = 1; id <= count; id++) expect(ids).toContain(id);
    } finally {
      rmSync(output, { force: true });
    }
  },
);
