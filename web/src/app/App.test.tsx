// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { App } from "./App";
import type { RunImport } from "./intake/intake";
import { IMPORT_RUNNING } from "./intake/messages";
import type { HostBridge } from "../host";
import { deferred, sessionDocument } from "./shell/fixtures";

// The PDF tab draws with pdf.js in a worker, which jsdom lacks; the shell only places it.
vi.mock("./pdf", () => ({
  PdfTab: () => <p>PDF-Ansicht</p>,
  CompareTab: () => <p>Vergleichsansicht</p>,
}));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

let counter = 0;
/** Documents by name: "scan.pdf" has no invoice, "kaputt.xml" failed, "anhang.xml" has attachments. */
const runImport: RunImport = async (filename) => {
  counter += 1;
  const key = `${filename}-${counter}`;
  if (filename === "scan.pdf")
    return sessionDocument({ key, filename, noInvoice: true, pdf: true });
  if (filename === "kaputt.xml")
    return sessionDocument({ key, filename, noInvoice: true, error: "Die Datei ist leer." });
  return sessionDocument({
    key,
    filename,
    attachments: filename === "anhang.xml" ? 1 : 0,
    // Two sections of the XML tab.
    invoice: { id: `R-${filename}`, xml: "<a/>".repeat(12000) },
  });
};

const browser: HostBridge = {
  inDesktopShell: () => false,
  invokeCommand: async () => Promise.reject("kein Host"),
  subscribeHostEvent: async () => () => undefined,
};

function renderApp(options: { host?: HostBridge; run?: RunImport } = {}) {
  const view = render(<App host={options.host ?? browser} runImport={options.run ?? runImport} />);
  const input = view.container.querySelector<HTMLInputElement>('input[type="file"]')!;
  return { ...view, input };
}

const file = (name: string) => new File(["<x/>"], name);

async function choose(input: HTMLInputElement, ...names: string[]) {
  await act(async () => {
    fireEvent.change(input, { target: { files: names.map(file) } });
  });
}

const activeTab = () =>
  screen.getByRole("navigation", { name: "Rechnungsansichten" }).querySelector(".active");
const tabButton = (name: RegExp) =>
  within(screen.getByRole("navigation", { name: "Rechnungsansichten" })).getByRole("button", {
    name,
  });
const listItems = () =>
  Array.from(document.querySelectorAll(".invoice-list-item .list-file")).map((item) =>
    item.textContent?.trim(),
  );

beforeEach(() => {
  counter = 0;
});

/** Every one-time address of the host answers with one byte, for this test only. */
function stubHostFetch(): void {
  vi.stubGlobal("fetch", async () => ({
    ok: true,
    status: 200,
    arrayBuffer: async () => new Uint8Array([60]).buffer,
  }));
  onTestFinished(() => void vi.unstubAllGlobals());
}

describe("App", () => {
  it("starts empty on the welcome screen in the light theme", () => {
    const { container } = renderApp();
    expect(container.querySelector(".app")?.classList.contains("has-invoices")).toBe(false);
    expect(screen.getByRole("main").classList.contains("welcome")).toBe(true);
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(screen.getByText("v0.1.3").className).toBe("version");
  });

  it("selects each imported document on its opening tab", async () => {
    const { input, container } = renderApp();
    await choose(input, "a.xml");
    expect(container.querySelector(".app")?.classList.contains("has-invoices")).toBe(true);
    expect(activeTab()?.textContent).toBe("Übersicht");
    await choose(input, "scan.pdf");
    expect(activeTab()?.textContent).toBe("Original-PDF");
    expect(screen.getByText("PDF-Ansicht")).toBeTruthy();
    await choose(input, "kaputt.xml");
    expect(activeTab()?.textContent).toBe("Validierung");
    expect(screen.getByRole("alert").textContent).toBe("Die Datei ist leer.");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("kaputt.xml");
    expect(screen.getByRole("heading", { level: 2, name: /Rechnungen/ }).textContent).toBe(
      "Rechnungen 3",
    );
    expect(listItems()).toEqual(["a.xml", "scan.pdf", "kaputt.xml"]);
    expect(input.value).toBe("");
  });

  it.each([
    { last: "scan.pdf", tab: "Original-PDF", heading: "scan.pdf" },
    { last: "kaputt.xml", tab: "Validierung", heading: "kaputt.xml" },
    { last: "c.xml", tab: "Übersicht", heading: "R-c.xml" },
  ])(
    "after one batch lists every file and shows the last, $last, on its opening tab",
    async ({ last, tab, heading }) => {
      const { input } = renderApp();
      await choose(input, "a.xml", "anhang.xml", "b.xml", last);
      await vi.waitFor(() => expect(screen.queryByRole("status")).toBeNull());
      expect(listItems()).toEqual(["a.xml", "anhang.xml", "b.xml", last]);
      expect(activeTab()?.textContent).toBe(tab);
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(heading);
      const selected = document.querySelectorAll('.invoice-select[aria-current="true"]');
      expect(
        Array.from(selected, (item) => item.querySelector(".list-file")?.textContent?.trim()),
      ).toEqual([last]);
    },
  );

  it("keeps a chosen tab only where it exists and falls back to the first document on close", async () => {
    const { input } = renderApp();
    await choose(input, "a.xml", "anhang.xml", "b.xml");
    fireEvent.click(screen.getByRole("button", { name: "a.xml schließen" }));
    // b.xml stays selected.
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("R-b.xml");

    fireEvent.click(screen.getByText("anhang.xml"));
    fireEvent.click(tabButton(/Anhänge/));
    expect(activeTab()?.textContent).toBe("Anhänge1");
    fireEvent.click(screen.getByRole("button", { name: "anhang.xml schließen" }));
    // b.xml has no attachments: its first tab.
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("R-b.xml");
    expect(activeTab()?.textContent).toBe("Übersicht");
    expect(activeTab()?.getAttribute("aria-current")).toBe("page");
  });

  it("a new document or tab starts on the first section with an empty field search", async () => {
    const { input } = renderApp();
    await choose(input, "a.xml", "b.xml");
    fireEvent.click(tabButton(/XML/));
    fireEvent.click(screen.getByRole("button", { name: "Weiter" }));
    expect(screen.getByText(/^Abschnitt/).textContent).toBe("Abschnitt 2 / 2");
    fireEvent.click(screen.getByText("a.xml"));
    fireEvent.click(tabButton(/XML/));
    expect(screen.getByText(/^Abschnitt/).textContent).toBe("Abschnitt 1 / 2");

    fireEvent.click(tabButton(/Rechnungsdetails/));
    const fields = screen.getByRole("searchbox", { name: "XML-Datenfelder durchsuchen" });
    fireEvent.change(fields, { target: { value: "Betrag" } });
    fireEvent.click(tabButton(/XML/));
    fireEvent.click(tabButton(/Rechnungsdetails/));
    expect(
      (screen.getByRole("searchbox", { name: "XML-Datenfelder durchsuchen" }) as HTMLInputElement)
        .value,
    ).toBe("");
  });

  it("selecting a list item opens the document on its opening tab", async () => {
    const { input } = renderApp();
    await choose(input, "a.xml", "scan.pdf");
    fireEvent.click(screen.getByText("a.xml"));
    // The lines tab counts the top-level lines of the invoice.
    expect(tabButton(/Positionen/).textContent).toBe("Positionen2");
    fireEvent.click(tabButton(/Positionen/));
    fireEvent.click(screen.getByText("scan.pdf"));
    expect(activeTab()?.textContent).toBe("Original-PDF");
    const selected = document.querySelector(".invoice-list-item.active");
    expect(selected?.querySelector('[aria-current="true"]')?.textContent).toContain("scan.pdf");
    expect(within(selected as HTMLElement).getByText("Datei nicht erkannt")).toBeTruthy();
  });

  it("blocks closing all during an import but not single closing, and the import goes on", async () => {
    const second = deferred<Uint8Array>();
    const { input } = renderApp();
    await choose(input, "a.xml");
    const pending = new File(["<x/>"], "b.xml");
    vi.spyOn(pending, "arrayBuffer").mockReturnValue(
      second.promise.then((bytes) => bytes.buffer as ArrayBuffer),
    );
    await act(async () => {
      fireEvent.change(input, { target: { files: [pending, file("c.xml")] } });
    });
    const status = screen.getByText(/^Import 1 \/ 2: b\.xml$/);
    expect(status.closest(".import-progress")?.getAttribute("role")).toBe("status");
    expect(
      (screen.getByRole("button", { name: /Alle schließen/ }) as HTMLButtonElement).disabled,
    ).toBe(true);
    expect(
      (screen.getByRole("button", { name: "Weitere Rechnungen öffnen" }) as HTMLButtonElement)
        .disabled,
    ).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "a.xml schließen" }));
    expect(listItems()).toEqual([]);

    await choose(input, "d.xml");
    expect(screen.getByText(IMPORT_RUNNING)).toBeTruthy();

    await act(async () => second.resolve(new Uint8Array(4)));
    await vi.waitFor(() => expect(listItems()).toEqual(["b.xml", "c.xml"]));
    expect(document.querySelector(".import-progress")).toBeNull();
    expect(
      (screen.getByRole("button", { name: /Alle schließen/ }) as HTMLButtonElement).disabled,
    ).toBe(false);
  });

  it("cancels a running batch from the progress strip", async () => {
    const run: RunImport = (filename, bytes, signal) =>
      filename === "b.xml"
        ? new Promise((_resolve, reject) =>
            signal.addEventListener("abort", () =>
              reject(new DOMException("Import abgebrochen", "AbortError")),
            ),
          )
        : runImport(filename, bytes, signal);
    const { input } = renderApp({ run });
    await choose(input, "a.xml", "b.xml", "c.xml");
    await vi.waitFor(() => screen.getByText("Import 2 / 3: b.xml"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Abbrechen" })));
    await vi.waitFor(() => expect(document.querySelector(".import-progress")).toBeNull());
    expect(listItems()).toEqual(["a.xml"]);
  });

  it("'Alle schließen' returns to the welcome screen and keeps the list settings", async () => {
    const { input } = renderApp();
    await choose(input, "a.xml", "b.xml");
    fireEvent.change(screen.getByRole("searchbox", { name: "Rechnungen durchsuchen" }), {
      target: { value: "b.x" },
    });
    expect(listItems()).toEqual(["b.xml"]);
    fireEvent.click(screen.getByRole("button", { name: /Alle schließen/ }));
    expect(screen.getByRole("main").classList.contains("welcome")).toBe(true);
    await choose(input, "a.xml", "b.xml");
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("b.x");
    expect(listItems()).toEqual(["b.xml"]);
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "zzz" } });
    expect(screen.getByText("Keine Rechnung entspricht Ihrer Suche.").className).toBe("empty");
  });

  it("opens the filter panel and resets its filters", async () => {
    const { input } = renderApp();
    await choose(input, "a.xml", "kaputt.xml");
    const toggle = screen.getByRole("button", { name: "Filter" });
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    const status = screen.getByRole("combobox", { name: "Prüfstatus" });
    expect(Array.from((status as HTMLSelectElement).options).map((option) => option.text)).toEqual([
      "Alle Status",
      "Prüfung bestanden",
      "Fehler gefunden",
      "Warnungen",
      "Prüfung unvollständig",
      "Nicht durchgeführt",
    ]);
    fireEvent.change(status, { target: { value: "failed" } });
    expect(listItems()).toEqual(["kaputt.xml"]);
    fireEvent.click(toggle);
    // Filters act with the panel closed.
    expect(listItems()).toEqual(["kaputt.xml"]);
    fireEvent.click(toggle);
    fireEvent.click(screen.getByRole("button", { name: "Filter zurücksetzen" }));
    expect(listItems()).toEqual(["a.xml", "kaputt.xml"]);
  });

  it("toggles the theme on the page's root element", () => {
    renderApp();
    const button = screen.getByRole("button", { name: "Dunklen Modus aktivieren" });
    fireEvent.click(button);
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(button.getAttribute("aria-label")).toBe("Hellen Modus aktivieren");
    fireEvent.click(button);
    expect(document.documentElement.dataset.theme).toBe("light");
  });

  it("opens the file input on Ctrl+O and Cmd+O, not on Ctrl+Shift+O", () => {
    const click = vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(() => undefined);
    renderApp();
    expect(fireEvent.keyDown(document, { key: "o", ctrlKey: true })).toBe(false);
    fireEvent.keyDown(document, { key: "o", metaKey: true });
    expect(click).toHaveBeenCalledTimes(2);
    expect(fireEvent.keyDown(document, { key: "O", ctrlKey: true, shiftKey: true })).toBe(true);
    expect(click).toHaveBeenCalledTimes(2);
  });

  it("shows and closes the toast", async () => {
    const { input } = renderApp();
    await choose(input, ...Array.from({ length: 51 }, (_, index) => `f${index}.xml`));
    // The first 50 are opened; the 51st is named.
    // The import of fifty files ends first; a busy machine makes that slow.
    const message = await screen.findByText(
      "f50.xml: Bitte höchstens 50 Dateien pro Import wählen.",
      {},
      { timeout: 20000 },
    );
    const toast = message.closest(".toast")!;
    fireEvent.click(
      within(toast as HTMLElement).getByRole("button", { name: "Meldung schließen" }),
    );
    expect(document.querySelector(".toast")).toBeNull();
  });

  it("takes the host's pending files at start and after every hand-over", async () => {
    const handlers: (() => void)[] = [];
    const file = (name: string) => ({
      name,
      size: 1,
      address: `ravelin://localhost/intake/${name}`,
    });
    // The host takes until it has nothing left; the second one comes with the event.
    const batches = [[file("start.xml")], [], [file("zweiter.xml")]];
    stubHostFetch();
    const host: HostBridge = {
      inDesktopShell: () => true,
      invokeCommand: async (command) => (command === "take_pending" ? (batches.shift() ?? []) : []),
      subscribeHostEvent: async (event, handler) => {
        if (event === "invoices-pending")
          handlers.push(() => handler({ event, id: 1, payload: null }));
        return () => undefined;
      },
    };
    renderApp({ host });
    await vi.waitFor(() => expect(listItems()).toEqual(["start.xml"]));
    await act(async () => handlers.at(-1)!());
    await vi.waitFor(() => expect(listItems()).toEqual(["start.xml", "zweiter.xml"]));
  });

  it("shows the drop zone while the host says files are dragged over the window", async () => {
    const hover: ((payload: unknown) => void)[] = [];
    const host: HostBridge = {
      inDesktopShell: () => true,
      invokeCommand: async () => [],
      subscribeHostEvent: async (event, handler) => {
        if (event === "drag-hover") hover.push((payload) => handler({ event, id: 1, payload }));
        return () => undefined;
      },
    };
    const { container } = renderApp({ host });
    await vi.waitFor(() => expect(hover).toHaveLength(1));
    await act(async () => hover[0]!({ over: true }));
    expect(container.querySelector(".drag-overlay")?.textContent).toBe(
      "Dateien zum Öffnen ablegen",
    );
    // The web view sees the host's drag only as leaving it.
    fireEvent.dragLeave(container.querySelector(".app")!, { relatedTarget: null });
    expect(container.querySelector(".drag-overlay")).not.toBeNull();
    await act(async () => hover[0]!({ over: false }));
    expect(container.querySelector(".drag-overlay")).toBeNull();
  });

  /** A desktop shell whose hand-over brings `names` from the host, recording every account. */
  function accountingHost(names: string[]) {
    const reports: unknown[] = [];
    const address = (name: string) => `ravelin://localhost/intake/${name}`;
    const batches = [
      names.map((name) => ({ name: `${name}.xml`, size: 1, address: address(name) })),
    ];
    stubHostFetch();
    const host: HostBridge = {
      inDesktopShell: () => true,
      invokeCommand: async (command, args) => {
        if (command === "intake_session") reports.push(args);
        return command === "take_pending" ? (batches.shift() ?? []) : null;
      },
      subscribeHostEvent: async () => () => undefined,
    };
    return { host, reports, address };
  }

  it("tells the host which of its files the session holds and which one is shown", async () => {
    const { host, reports, address } = accountingHost(["a", "b"]);
    renderApp({ host });
    await vi.waitFor(() => expect(listItems()).toEqual(["a.xml", "b.xml"]));
    await vi.waitFor(() =>
      expect(reports.at(-1)).toEqual({
        open: [address("a"), address("b")],
        working: address("b"),
        dropped: [],
      }),
    );
    fireEvent.click(screen.getAllByRole("button", { name: /schließen/i })[0]!);
    await vi.waitFor(() => expect((reports.at(-1) as { open: string[] }).open).toHaveLength(1));
  });

  it("tells the host of a batch in one report per file", async () => {
    const names = ["a", "b", "c", "d", "e", "f"];
    const { host, reports, address } = accountingHost(names);
    renderApp({ host });
    await vi.waitFor(() => expect(listItems()).toHaveLength(names.length));
    const last = { open: names.map(address), working: address("f"), dropped: [] };
    await vi.waitFor(() => expect(reports.at(-1)).toEqual(last));
    // The account at start, one per file, and the last file shown.
    expect(reports.length).toBeLessThanOrEqual(names.length + 2);
    for (const [index, report] of reports.entries()) {
      if (index > 0) expect(report).not.toEqual(reports[index - 1]);
    }
  });
});
