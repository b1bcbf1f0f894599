// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PDFDocumentProxy } from "pdfjs-dist";
import { App } from "../App";
import type { RunImport } from "../intake/intake";
import type { HostBridge } from "../../host";
import { sessionDocument } from "../shell/fixtures";
import { ublLine } from "../../engine/testing/invoice-fixture";
import { openPdf } from "./openPdf";

// The shell with its tabs; pdf.js itself runs in the browser tests.
vi.mock("./openPdf", () => ({ openPdf: vi.fn() }));

const NOTE = "Bitte bei Zahlung angeben.";

/** "scan-N.pdf" has no invoice; "hybrid.pdf" has one with a line and a note. */
const runImport: RunImport = async (filename) => {
  const pdf = sessionDocument({ key: filename, filename, pdf: true, noInvoice: true });
  if (filename.startsWith("scan")) return pdf;
  return sessionDocument({
    key: filename,
    filename,
    pdf: true,
    invoice: { id: "R-7", notes: [NOTE], lines: [ublLine({ id: "1", name: "Beratung" })] },
  });
};

const host: HostBridge = {
  inDesktopShell: () => false,
  invokeCommand: async () => Promise.reject("kein Host"),
  subscribeHostEvent: async () => () => undefined,
};

beforeEach(() => {
  const page = {
    getViewport: ({ scale }: { scale: number }) => ({ width: 100 * scale, height: 100 * scale }),
    render: () => ({ promise: Promise.resolve(), cancel() {} }),
  };
  const document = { numPages: 2, getPage: async () => page } as unknown as PDFDocumentProxy;
  vi.mocked(openPdf).mockImplementation(() => ({
    promise: Promise.resolve(document),
    destroy() {},
    watchPage() {},
  }));
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

async function imported(...names: string[]) {
  const view = render(<App host={host} runImport={runImport} />);
  const input = view.container.querySelector<HTMLInputElement>('input[type="file"]')!;
  await act(async () => {
    fireEvent.change(input, { target: { files: names.map((name) => new File(["%PDF-"], name)) } });
  });
  return view;
}

const tabs = () => within(screen.getByRole("navigation", { name: "Rechnungsansichten" }));
const tabNames = () =>
  tabs()
    .getAllByRole("button")
    .map((button) => button.textContent);
// The first view fetches its module, which may take a while on a busy machine.
const pdfView = () => screen.findByRole("region", { name: "Original-PDF" }, { timeout: 10000 });

describe("the PDF tabs in the shell", () => {
  it("shows a PDF without invoice on its own tab, with no compare tab", async () => {
    await imported("scan-1.pdf");
    expect(tabNames()).toEqual(["Validierung", "Original-PDF"]);
    await pdfView();
    expect(await screen.findByText("Seite 1 / 2")).toBeTruthy();
  });

  it("shows the invoice in compact form beside the PDF, whatever the overview says", async () => {
    await imported("hybrid.pdf");
    expect(tabNames().slice(-2)).toEqual(["Original-PDF", "Vergleich"]);
    const compact = screen.getByRole<HTMLInputElement>("checkbox", { name: "Kompakte Ansicht" });
    expect(compact.checked).toBe(false);
    expect(document.querySelector(".invoice-paper .table-scroll")).not.toBeNull();
    fireEvent.click(tabs().getByRole("button", { name: "Vergleich" }));
    expect(screen.getByText(/^Manueller Sichtvergleich: /).className).toBe("notice");
    const view = await pdfView();
    const comparison = document.querySelector(".comparison")!;
    expect(comparison.contains(view)).toBe(true);
    const paper = comparison.querySelector(".invoice-paper")!;
    expect(paper.querySelector("h2")?.textContent).toBe("R-7");
    expect(paper.querySelector(".table-scroll")).toBeNull();
    expect(paper.textContent).not.toContain(NOTE);
  });

  it("hands the shown view the next document's bytes, keeping its zoom", async () => {
    await imported("scan-1.pdf", "scan-2.pdf");
    await pdfView();
    await screen.findByText("Seite 1 / 2");
    fireEvent.click(screen.getByRole("button", { name: "Vergrößern" }));
    fireEvent.click(screen.getByRole("button", { name: "Nächste Seite" }));
    expect(screen.getByText("Seite 2 / 2")).toBeTruthy();
    const list = within(screen.getByRole("complementary", { name: "Geöffnete Rechnungen" }));
    const calls = vi.mocked(openPdf).mock.calls.length;
    fireEvent.click(list.getByText("scan-1.pdf"));
    await screen.findByText("Seite 1 / 2");
    expect(screen.getByText("140 %")).toBeTruthy();
    expect(vi.mocked(openPdf).mock.calls.length).toBe(calls + 1);
  });
});
