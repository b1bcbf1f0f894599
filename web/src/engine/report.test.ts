import { describe, expect, it } from "vitest";
import { importFinding, pdfWithoutXmlFinding, STEP_IDS, STEP_LABELS } from "./report";

describe("report model", () => {
  it("has the eight steps in their fixed order with their labels", () => {
    expect(STEP_IDS.map((id) => [id, STEP_LABELS[id]])).toEqual([
      ["readability", "Dateilesbarkeit"],
      ["xml", "XML-Wohlgeformtheit"],
      ["schema", "XML-Schema (XSD)"],
      ["en16931", "EN-16931-Geschäftsregeln"],
      ["xrechnung", "XRechnung-Regeln"],
      ["profile", "ZUGFeRD-/Factur-X-Profilregeln"],
      ["pdfa", "PDF/A-Konformität"],
      ["plausibility", "Lokale Plausibilitätsprüfung"],
    ]);
  });

  it("words the import failure with the error text and no field", () => {
    expect(importFinding("Zeitlimit überschritten.")).toEqual({
      id: "VKZ-IMPORT",
      type: "Import",
      severity: "error",
      step: "readability",
      description: "Zeitlimit überschritten.",
      explanation: "Zeitlimit überschritten.",
      solution: "Originaldatei beim Aussteller prüfen lassen.",
    });
  });

  it("words a PDF without invoice as a warning of the xml step without solution", () => {
    expect(pdfWithoutXmlFinding()).toEqual({
      id: "VKZ-PDF-NO-XML",
      severity: "warning",
      step: "xml",
      type: "Format",
      description: "Keine lesbare unterstützte Rechnungs-XML im PDF gefunden.",
      explanation:
        "Das PDF kann angezeigt werden. Es wurde keine strukturierte E-Rechnung erkannt.",
    });
  });
});
