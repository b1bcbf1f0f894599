// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { importedDocument, invoice, report } from "../display/fixtures";
import { ExportMenu, InvoiceListCsvButton } from "./ExportMenu";

interface Saved {
  name: string;
  type: string;
  blob: Blob;
}
let saved: Saved[];

beforeEach(() => {
  saved = [];
  let current: Blob | undefined;
  URL.createObjectURL = vi.fn((blob: Blob) => {
    current = blob;
    return "blob:menu";
  });
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    saved.push({ name: this.download, type: current!.type, blob: current! });
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const utf16Xml = '<?xml version="1.0" encoding="UTF-16"?><Invoice/>';
const xmlDocument = importedDocument({
  filename: "eingang.xml",
  original: new Uint8Array([0xff, 0xfe, 0x3c, 0x00]),
  invoice: invoice({ id: "R-1", xml: utf16Xml }),
  report: report({ status: "passed" }),
});
const failedPdf = importedDocument({
  filename: "kaputt.pdf",
  original: new TextEncoder().encode("%PDF-1.7 ..."),
  error: "Zu viele oder zu große PDF-Anhänge.",
});

function menuItems(): string[] {
  return [...document.querySelectorAll(".export-menu button")].map((b) => b.textContent ?? "");
}

describe("ExportMenu", () => {
  it("lists the items in order; invoice items only with an invoice", () => {
    const { rerender } = render(
      <ExportMenu document={xmlDocument} documents={[xmlDocument]} exportViewPdf={() => {}} />,
    );
    expect(document.querySelector("details.export-menu summary")!.textContent).toBe(
      " Exportieren ",
    );
    expect(menuItems()).toEqual([
      "Rechnung als Ansichts-PDF",
      "Positionen als CSV",
      "Rechnungsdaten als JSON",
      "Rechnungs-XML",
      "Unveränderte Originaldatei",
      "Prüfbericht als HTML",
      "Prüfbericht als JSON",
      "Alle Prüfberichte als ZIP",
    ]);
    rerender(<ExportMenu document={failedPdf} documents={[failedPdf]} exportViewPdf={() => {}} />);
    expect(menuItems()).toEqual([
      "Unveränderte Originaldatei",
      "Prüfbericht als HTML",
      "Prüfbericht als JSON",
      "Alle Prüfberichte als ZIP",
    ]);
  });

  it("saves each export under its file name and type", async () => {
    const viewPdf = vi.fn();
    render(
      <ExportMenu
        document={xmlDocument}
        documents={[xmlDocument, failedPdf]}
        exportViewPdf={viewPdf}
      />,
    );
    for (const label of menuItems()) fireEvent.click(screen.getByText(label));
    expect(viewPdf).toHaveBeenCalledExactlyOnceWith(xmlDocument);
    expect(saved.map(({ name, type }) => [name, type])).toEqual([
      ["positionen.csv", "text/csv;charset=utf-8"],
      ["rechnungsdaten.json", "application/json"],
      ["rechnung.xml", "application/xml"],
      ["eingang.xml", "application/xml"],
      ["pruefbericht.html", "text/html"],
      ["pruefbericht.json", "application/json"],
      ["pruefberichte.zip", "application/zip"],
    ]);
    expect(await saved[2]!.blob.text()).toBe('<?xml version="1.0" encoding="UTF-8"?><Invoice/>');
    expect([...new Uint8Array(await saved[3]!.blob.arrayBuffer())]).toEqual([
      0xff, 0xfe, 0x3c, 0x00,
    ]);
  });

  it("offers the original of a PDF as a PDF, also after a failed import", () => {
    render(<ExportMenu document={failedPdf} documents={[failedPdf]} exportViewPdf={() => {}} />);
    fireEvent.click(screen.getByText("Unveränderte Originaldatei"));
    expect(saved.map(({ name, type }) => [name, type])).toEqual([
      ["kaputt.pdf", "application/pdf"],
    ]);
  });
});

describe("InvoiceListCsvButton", () => {
  it("saves the session list", async () => {
    render(<InvoiceListCsvButton documents={[xmlDocument, failedPdf]} />);
    fireEvent.click(screen.getByText("Liste als CSV"));
    expect(saved[0]!.name).toBe("rechnungsuebersicht.csv");
    const text = await saved[0]!.blob.text();
    expect(text.split("\r\n")).toHaveLength(4);
  });
});
