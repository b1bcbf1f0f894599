import { describe, expect, it } from "vitest";
import type { Hybrid, Invoice } from "../../engine/shared";
import { invoice } from "../../engine/testing/invoice-fixture";
import { statusText } from "./DocumentArea";
import { TAB_IDS, tabLabels } from "./tabs";
import { sortLabels } from "./visibleDocuments";

const hybrid = (declaredVersion: string | undefined): Hybrid => ({
  standard: "Factur-X",
  declaredVersion,
  declaredProfile: "EN 16931",
  documentFilename: undefined,
  pdfaPart: "3",
  xmlFilename: "factur-x.xml",
});

describe("shell labels", () => {
  it("names the tabs in tab bar order", () => {
    expect(TAB_IDS.map((id) => [id, tabLabels[id]])).toEqual([
      ["overview", "Übersicht"],
      ["details", "Rechnungsdetails"],
      ["lines", "Positionen"],
      ["validation", "Validierung"],
      ["xml", "XML"],
      ["attachments", "Anhänge"],
      ["pdf", "Original-PDF"],
      ["compare", "Vergleich"],
    ]);
  });

  it("offers the three list orders", () => {
    expect(Object.entries(sortLabels)).toEqual([
      ["import", "Importreihenfolge"],
      ["date", "Datum absteigend"],
      ["supplier", "Rechnungssteller A–Z"],
    ]);
  });
});

describe("document status line", () => {
  it.each<[string, Invoice | undefined, string]>([
    ["no invoice", undefined, ""],
    ["syntax only", invoice({ syntax: "CII", profile: undefined }), "CII"],
    ["syntax and profile", invoice({ syntax: "CII", profile: "BASIC" }), "CII · BASIC"],
    [
      "declared PDF metadata",
      invoice({ syntax: "CII", profile: "EN 16931", hybrid: hybrid("1.0") }),
      "CII · EN 16931 · PDF-XMP: Factur-X 1.0",
    ],
    [
      "PDF metadata without a version",
      invoice({ syntax: "CII", profile: undefined, hybrid: hybrid(undefined) }),
      "CII · PDF-XMP: Factur-X Version unbekannt",
    ],
  ])("%s", (_name, value, text) => {
    expect(statusText(value)).toBe(text);
  });
});
