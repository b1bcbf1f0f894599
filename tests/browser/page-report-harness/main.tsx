// Test page: the check report view with the shipped stylesheet, for a failed import and
// for a report that an official validator filled. Built apart from the shipped front end.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import type { Report } from "../../../web/src/engine/shared";
import { initialReport } from "../../../web/src/engine/worker";
import { ValidationTab } from "../../../web/src/app/report";
import "../../../web/src/app/styles/app.css";

const failed = initialReport(undefined, "Die Datei ist kein lesbares XML.");

const official: Report = {
  checkedAt: "2026-01-05T08:03:05.000Z",
  complete: true,
  status: "failed",
  steps: initialReport().steps.map((step) =>
    step.id === "schema" || step.id === "en16931"
      ? {
          ...step,
          status: step.id === "schema" ? "passed" : "failed",
          detail: "Offizielle Prüfung ausgeführt.",
          validator: "KoSIT",
          version: "1.5.0",
          ruleset: "XRechnung 3.0.2",
        }
      : step,
  ),
  messages: [
    {
      id: "BR-CO-15",
      severity: "error",
      type: "Schematron",
      description:
        "[BR-CO-15]-Invoice total amount with VAT = Invoice total amount without VAT + VAT.",
      explanation: "Eine Geschäftsregel der Norm ist verletzt.",
      field: "BT-112",
      solution: "Rechnungssteller um Korrektur bitten.",
      step: "en16931",
      location:
        "/Invoice[1]/cac:LegalMonetaryTotal[1]/cbc:TaxInclusiveAmount[1]",
    },
    {
      id: "BR-DE-21",
      severity: "warning",
      type: "Schematron",
      description: "BT-24 should name an XRechnung version.",
      explanation: "Eine Empfehlung der XRechnung ist nicht erfüllt.",
      step: "xrechnung",
    },
    {
      id: "VKZ-PROFILE",
      severity: "information",
      type: "Plausibilität",
      description: "Profil erkannt.",
      explanation: "Profil erkannt.",
      step: "plausibility",
    },
  ],
  officialReport: '<?xml version="1.0"?><rep:report xmlns:rep="urn:test"/>',
};

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <div className="document-content" data-case="official">
      <ValidationTab item={{ report: official }} busy={false} />
    </div>
    <div className="document-content" data-case="failed">
      <ValidationTab
        item={{ report: failed }}
        busy={true}
        validateAll={() => undefined}
      />
    </div>
  </StrictMode>,
);
