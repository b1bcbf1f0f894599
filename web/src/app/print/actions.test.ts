import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Invoice } from "../../engine/shared";
import { packagedFiles } from "../../../scripts/page-plugin";
import { importedDocument, invoice, party } from "../display/fixtures";
import { EXPORT_FAILED, exportViewPdf, printActions, type PrintServices } from "./actions";
import { pageChunks } from "./printCopy";
import { fetchSymbolFonts } from "./fontFile";
import { buildViewPdf } from "./viewPdf";
import { FONT_UNAVAILABLE } from "./fontFile";
import { refusedField } from "./textCheck";

const noto = packagedFiles.find((file) => file.fileName === "fonts/NotoSans-Regular.ttf")!;
const fontBytes = new Uint8Array(readFileSync(noto.source()));

/** The shell and services of one run, every call written to one log in order. */
function harness(services: Partial<PrintServices> = {}) {
  const log: string[] = [];
  const saved: { name: string; bytes: Uint8Array; mime: string }[] = [];
  const shell = {
    setWorking: (working: boolean) => log.push(`working ${working}`),
    setActiveTab: (tab: string) => log.push(`tab ${tab}`),
    setCompact: (compact: boolean) => log.push(`compact ${compact}`),
    showToast: (text: string) => log.push(`toast ${text}`),
  };
  const all: PrintServices = {
    fetch: (async (url: string) => {
      log.push(`fetch ${url}`);
      return new Response(fontBytes);
    }) as typeof fetch,
    render: (inv, font) => buildViewPdf(inv, font, fetchSymbolFonts(all.fetch)),
    download: (name, content, mime) => {
      log.push(`download ${name}`);
      saved.push({ name, bytes: content as Uint8Array, mime });
    },
    print: () => log.push("print"),
    ...services,
  };
  return { log, saved, shell, services: all };
}

const seller = party({ name: "Lieferant GmbH" });

afterEach(() => {
  vi.useRealTimers();
});

describe("exporting the view PDF", () => {
  it("sets working from the start until the download has started", async () => {
    const run = harness();
    const document = importedDocument({ invoice: invoice({ id: "R-7", seller }) });
    await exportViewPdf(document, run.shell, run.services);
    expect(run.log).toEqual([
      "working true",
      "fetch ./fonts/NotoSans-Regular.ttf",
      "download R-7-ansicht.pdf",
      "working false",
    ]);
    expect(run.saved[0]!.mime).toBe("application/pdf");
    expect(new TextDecoder().decode(run.saved[0]!.bytes.subarray(0, 5))).toBe("%PDF-");
  });

  it("names an invoice without number rechnung-ansicht.pdf", async () => {
    const run = harness();
    await exportViewPdf(importedDocument({ invoice: invoice() }), run.shell, run.services);
    expect(run.saved.map((file) => file.name)).toEqual(["rechnung-ansicht.pdf"]);
  });

  it("does nothing for a document without invoice", async () => {
    const run = harness();
    await exportViewPdf(importedDocument({ invoice: undefined }), run.shell, run.services);
    expect(run.log).toEqual([]);
  });

  const throwing = (error: unknown) => () => {
    throw error;
  };
  it.each<[string, Partial<Invoice>, Partial<PrintServices>, string]>([
    [
      "a font that cannot be fetched",
      {},
      { fetch: (async () => new Response("", { status: 404 })) as typeof fetch },
      FONT_UNAVAILABLE,
    ],
    [
      "a seller in Hebrew",
      { seller: party({ name: "חברת מסחר" }) },
      {},
      refusedField("Name des Verkäufers"),
    ],
    ["a failure without message", {}, { download: throwing(new Error("")) }, EXPORT_FAILED],
    ["a failure that is no error", {}, { download: throwing("kaputt") }, EXPORT_FAILED],
    [
      "a failure with its own message",
      {},
      { download: throwing(new Error("Kein Platz.")) },
      "Kein Platz.",
    ],
  ])("%s shows its toast and clears working", async (_, values, services, toast) => {
    const run = harness(services);
    await exportViewPdf(importedDocument({ invoice: invoice(values) }), run.shell, run.services);
    expect(run.log.at(0)).toBe("working true");
    expect(run.log.slice(-2)).toEqual([`toast ${toast}`, "working false"]);
    expect(run.saved).toEqual([]);
  });
});

describe("two renderings at once", () => {
  it("keep working set until the second one has ended", async () => {
    const answers: (() => void)[] = [];
    const run = harness({
      fetch: (() =>
        new Promise<Response>((resolve) =>
          answers.push(() => resolve(new Response(fontBytes))),
        )) as typeof fetch,
    });
    const actions = printActions(run.shell, run.services);
    const document = importedDocument({ invoice: invoice({ id: "R-1" }) });
    actions.exportViewPdf!(document);
    actions.exportViewPdf!(document);
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[0]!();
    await vi.waitFor(() => expect(run.saved).toHaveLength(1));
    expect(run.log).toEqual(["working true", "download R-1-ansicht.pdf"]);
    answers[1]!();
    await vi.waitFor(() => expect(run.log.at(-1)).toBe("working false"));
    expect(run.log).toEqual([
      "working true",
      "download R-1-ansicht.pdf",
      "download R-1-ansicht.pdf",
      "working false",
    ]);
  });
});

describe("printing", () => {
  it("shows the full overview, then opens the print dialog 100 ms later", () => {
    vi.useFakeTimers();
    const run = harness();
    printActions(run.shell, run.services).print!();
    expect(run.log).toEqual(["tab overview", "compact false"]);
    vi.advanceTimersByTime(99);
    expect(run.log).not.toContain("print");
    vi.advanceTimersByTime(1);
    expect(run.log).toEqual(["tab overview", "compact false", "print"]);
  });
});

describe("the page cuts for print", () => {
  it.each([
    ["everything on the first page", { tableTop: 100, head: 20, rows: [50, 50] }, 300, [2]],
    [
      "a row that does not fit starts the next page",
      { tableTop: 100, head: 20, rows: [90, 90, 90] },
      300,
      [2, 1],
    ],
    [
      "a first row below a tall heading moves on; later pages hold a header and rows",
      { tableTop: 250, head: 20, rows: [40, 100, 100, 100, 100] },
      300,
      [0, 3, 2],
    ],
    [
      "a row higher than a page stands alone",
      { tableTop: 0, head: 20, rows: [500, 10] },
      300,
      [1, 1],
    ],
    ["no rows", { tableTop: 0, head: 20, rows: [] }, 300, []],
    ["later pages", { tableTop: 100, head: 20, rows: [150, 100, 100, 100, 100] }, 300, [1, 2, 2]],
  ])("%s", (_, measured, page, chunks) => {
    expect(pageChunks(measured, page)).toEqual(chunks);
  });
});
