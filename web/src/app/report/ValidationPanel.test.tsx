// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { Finding, Report, Step } from "../../engine/shared";
import { initialReport } from "../../engine/worker";
import { report as baseReport } from "../display/fixtures";
import { ValidationPanel, ValidationTab, severityLabel } from "./ValidationPanel";

const downloads = vi.hoisted(() => [] as [string, string | Uint8Array, string][]);
vi.mock("../exports", () => ({
  downloadFile: (name: string, content: string | Uint8Array, mime: string) => {
    downloads.push([name, content, mime]);
  },
}));

beforeAll(() => {
  // Check times are shown in the user's zone; fix one for the expected texts.
  process.env.TZ = "Europe/Berlin";
});

afterEach(() => {
  cleanup();
  downloads.length = 0;
});

const CHECKED_AT = "2026-01-05T08:03:05.000Z";
const CLOSING =
  "Technische Prüfungen ersetzen keine steuerliche oder rechtliche Freigabe. Eine gültige IBAN-Prüfziffer bestätigt weder die Existenz noch den Inhaber eines Bankkontos.";
const NOTICE =
  "Wesentliche Normprüfungen fehlen. Eine lesbare Rechnung oder eine bestandene Plausibilitätsprüfung bestätigt keine Normkonformität.";

function withSteps(report: Report, changes: Partial<Record<Step["id"], Partial<Step>>>): Report {
  return {
    ...report,
    steps: report.steps.map((step) => ({ ...step, ...changes[step.id] })),
  };
}

const failedImport: Report = {
  ...initialReport(undefined, "Die Datei ist kein lesbares XML."),
  checkedAt: CHECKED_AT,
};

const local = { validator: "VKZ lokal", version: "0.1.3" };
const kosit = { validator: "KoSIT", version: "1.5.0", ruleset: "XRechnung 3.0.2" };

const allPassed = withSteps(
  baseReport({ checkedAt: "2026-07-31T21:59:59.000Z", complete: true, status: "passed" }),
  {
    readability: {
      status: "passed",
      detail: "Datei innerhalb der Ressourcenlimits gelesen.",
      ...local,
    },
    xml: { status: "passed", detail: "XML ohne DTD/Entities sicher geparst.", ...local },
    schema: { status: "passed", detail: "Schema geprüft.", ...kosit },
    en16931: { status: "passed", detail: "Regeln geprüft.", ...kosit },
    xrechnung: { status: "passed", detail: "Regeln geprüft.", ...kosit },
    profile: { status: "not-run", detail: "Kein ZUGFeRD-Profil." },
    pdfa: { status: "not-run", detail: "Keine PDF-Datei vorhanden.", version: "0.1.3" },
    plausibility: {
      status: "passed",
      detail: "Zusätzliche VKZ-Prüfungen; ersetzen keine Normvalidierung.",
      ...local,
    },
  },
);

const officialError: Finding = {
  id: "BR-CO-15",
  severity: "error",
  type: "Schematron",
  description: "[BR-CO-15]-Invoice total amount with VAT = Invoice total amount without VAT + VAT.",
  explanation: "Eine Geschäftsregel der Norm ist verletzt.",
  field: "BT-112",
  solution: "Rechnungssteller um Korrektur bitten.",
  step: "en16931",
  location: "/Invoice[1]/cac:LegalMonetaryTotal[1]",
};
const schemaError: Finding = {
  id: "XSD",
  severity: "error",
  type: "XML-Schema",
  description: "cvc-complex-type.2.4.a: Invalid content.",
  explanation: "Die XML-Struktur entspricht nicht dem Schema.",
  step: "schema",
};
const officialWarning: Finding = {
  id: "BR-DE-21",
  severity: "warning",
  type: "Schematron",
  description: "BT-24 should name an XRechnung version.",
  explanation: "Eine Empfehlung der XRechnung ist nicht erfüllt.",
  step: "xrechnung",
};
const information: Finding = {
  id: "VKZ-PROFILE",
  severity: "information",
  type: "Plausibilität",
  description: "Profil erkannt.",
  explanation: "Profil erkannt.",
  field: "profile",
  step: "plausibility",
};
const mixed = withSteps(
  baseReport({
    checkedAt: CHECKED_AT,
    complete: true,
    status: "failed",
    messages: [officialError, officialWarning, information, schemaError],
    officialReport: "<rep:report/>",
  }),
  {
    readability: {
      status: "passed",
      detail: "Datei innerhalb der Ressourcenlimits gelesen.",
      ...local,
    },
    schema: { status: "failed", detail: "Schema verletzt.", ...kosit },
    en16931: {
      status: "failed",
      detail: "Regeln verletzt.",
      validator: "KoSIT",
      ruleset: "EN16931",
    },
    xrechnung: {
      status: "warning",
      detail: "Hinweise.",
      validator: "Mustangproject",
      version: "2.16.0",
    },
    plausibility: { status: "passed", detail: "Zusätzliche VKZ-Prüfungen.", ...local },
  },
);

const unavailable = "Prüfung unvollständig";
const notRun = "Nicht durchgeführt";
const inEnvironment = "In dieser Umgebung nicht ausgeführt.";

/** What a reader sees of the rendered panel, in document order. */
function readPanel() {
  const section = document.querySelector("section.validation");
  if (!section) throw new Error("no section");
  const text = (element: Element | null | undefined) =>
    element?.textContent?.replace(/\s+/g, " ").trim() ?? null;
  return {
    heading: text(section.querySelector(".section-heading h2")),
    time: text(section.querySelector(".section-heading .muted")),
    badge: text(section.querySelector(".section-heading > .badge")),
    badgeClass: section.querySelector(".section-heading > .badge")?.className,
    notice: text(section.querySelector(".notice")),
    steps: [...section.querySelectorAll(".check-grid > article.check-card")].map((card) => [
      text(card.querySelector("strong")),
      text(card.querySelector(".badge")),
      text(card.querySelector("p")),
      text(card.querySelector("small")),
    ]),
    count: text(section.querySelector("h3")),
    findings: [...section.querySelectorAll("details")].map((finding) => ({
      className: finding.className,
      open: (finding as HTMLDetailsElement).open,
      severity: text(finding.querySelector("summary > .severity")),
      id: text(finding.querySelector("summary > strong")),
      summary: text(finding.querySelector("summary")),
      body: [...finding.children]
        .filter((child) => child.tagName !== "SUMMARY")
        .map((child) => [child.tagName.toLowerCase(), text(child)]),
    })),
    empty: [...section.querySelectorAll(":scope > p")].some(
      (p) => text(p) === "Keine Meldungen aus den tatsächlich ausgeführten Prüfungen.",
    ),
    official: text(section.querySelector(":scope > button")),
    closing: text(section.querySelector(":scope > p.muted:last-child")),
  };
}

describe("ValidationPanel", () => {
  it.each([
    {
      name: "a failed import",
      report: failedImport,
      expected: {
        heading: "Prüfergebnis",
        time: "5.1.2026, 09:03:05 · Normprüfung nicht vollständig",
        badge: "Fehler gefunden",
        badgeClass: "badge failed",
        notice: NOTICE,
        steps: [
          ["Dateilesbarkeit", "Fehler gefunden", "Die Datei ist kein lesbares XML.", null],
          [
            "XML-Wohlgeformtheit",
            notRun,
            "Keine unterstützten XML-Rechnungsdaten verfügbar.",
            null,
          ],
          ["XML-Schema (XSD)", unavailable, inEnvironment, null],
          ["EN-16931-Geschäftsregeln", unavailable, inEnvironment, null],
          ["XRechnung-Regeln", unavailable, inEnvironment, null],
          ["ZUGFeRD-/Factur-X-Profilregeln", unavailable, inEnvironment, null],
          ["PDF/A-Konformität", notRun, "Keine PDF-Datei vorhanden.", null],
          [
            "Lokale Plausibilitätsprüfung",
            notRun,
            "Keine Rechnungsdaten verfügbar.",
            "VKZ lokal 0.1.3",
          ],
        ],
        count: "Meldungen (1)",
        findings: [
          {
            className: "finding error",
            open: true,
            severity: "Fehler",
            id: "VKZ-IMPORT",
            summary: "FehlerVKZ-IMPORT Die Datei ist kein lesbares XML.",
            body: [
              ["p", "Die Datei ist kein lesbares XML."],
              ["p", "Mögliche Lösung: Originaldatei beim Aussteller prüfen lassen."],
            ],
          },
        ],
        empty: false,
        official: null,
        closing: CLOSING,
      },
    },
    {
      name: "a complete report without findings",
      report: allPassed,
      expected: {
        heading: "Prüfergebnis",
        time: "31.7.2026, 23:59:59 · Erforderliche Prüfschritte ausgeführt",
        badge: "Prüfung bestanden",
        badgeClass: "badge passed",
        notice: null,
        steps: [
          [
            "Dateilesbarkeit",
            "Prüfung bestanden",
            "Datei innerhalb der Ressourcenlimits gelesen.",
            "VKZ lokal 0.1.3",
          ],
          [
            "XML-Wohlgeformtheit",
            "Prüfung bestanden",
            "XML ohne DTD/Entities sicher geparst.",
            "VKZ lokal 0.1.3",
          ],
          [
            "XML-Schema (XSD)",
            "Prüfung bestanden",
            "Schema geprüft.",
            "KoSIT 1.5.0 · XRechnung 3.0.2",
          ],
          [
            "EN-16931-Geschäftsregeln",
            "Prüfung bestanden",
            "Regeln geprüft.",
            "KoSIT 1.5.0 · XRechnung 3.0.2",
          ],
          [
            "XRechnung-Regeln",
            "Prüfung bestanden",
            "Regeln geprüft.",
            "KoSIT 1.5.0 · XRechnung 3.0.2",
          ],
          ["ZUGFeRD-/Factur-X-Profilregeln", notRun, "Kein ZUGFeRD-Profil.", null],
          ["PDF/A-Konformität", notRun, "Keine PDF-Datei vorhanden.", null],
          [
            "Lokale Plausibilitätsprüfung",
            "Prüfung bestanden",
            "Zusätzliche VKZ-Prüfungen; ersetzen keine Normvalidierung.",
            "VKZ lokal 0.1.3",
          ],
        ],
        count: "Meldungen (0)",
        findings: [],
        empty: true,
        official: null,
        closing: CLOSING,
      },
    },
    {
      name: "several steps with errors and warnings from an official validator",
      report: mixed,
      expected: {
        heading: "Prüfergebnis",
        time: "5.1.2026, 09:03:05 · Erforderliche Prüfschritte ausgeführt",
        badge: "Fehler gefunden",
        badgeClass: "badge failed",
        notice: null,
        steps: [
          [
            "Dateilesbarkeit",
            "Prüfung bestanden",
            "Datei innerhalb der Ressourcenlimits gelesen.",
            "VKZ lokal 0.1.3",
          ],
          ["XML-Wohlgeformtheit", unavailable, inEnvironment, null],
          [
            "XML-Schema (XSD)",
            "Fehler gefunden",
            "Schema verletzt.",
            "KoSIT 1.5.0 · XRechnung 3.0.2",
          ],
          // An absent version or rule set leaves its place empty.
          ["EN-16931-Geschäftsregeln", "Fehler gefunden", "Regeln verletzt.", "KoSIT · EN16931"],
          ["XRechnung-Regeln", "Warnungen", "Hinweise.", "Mustangproject 2.16.0"],
          ["ZUGFeRD-/Factur-X-Profilregeln", unavailable, inEnvironment, null],
          ["PDF/A-Konformität", unavailable, inEnvironment, null],
          [
            "Lokale Plausibilitätsprüfung",
            "Prüfung bestanden",
            "Zusätzliche VKZ-Prüfungen.",
            "VKZ lokal 0.1.3",
          ],
        ],
        count: "Meldungen (4)",
        findings: [
          {
            className: "finding error",
            open: true,
            severity: "Fehler",
            id: "BR-CO-15",
            summary: "FehlerBR-CO-15 Eine Geschäftsregel der Norm ist verletzt.",
            body: [
              ["p", officialError.description],
              ["p", "Feld: BT-112"],
              ["pre", "/Invoice[1]/cac:LegalMonetaryTotal[1]"],
              ["p", "Mögliche Lösung: Rechnungssteller um Korrektur bitten."],
            ],
          },
          {
            className: "finding warning",
            open: false,
            severity: "Warnung",
            id: "BR-DE-21",
            summary: "WarnungBR-DE-21 Eine Empfehlung der XRechnung ist nicht erfüllt.",
            body: [["p", "BT-24 should name an XRechnung version."]],
          },
          {
            className: "finding information",
            open: false,
            severity: "Information",
            id: "VKZ-PROFILE",
            summary: "InformationVKZ-PROFILE Profil erkannt.",
            body: [
              ["p", "Profil erkannt."],
              ["p", "Feld: profile"],
            ],
          },
          {
            className: "finding error",
            open: true,
            severity: "Fehler",
            id: "XSD",
            summary: "FehlerXSD Die XML-Struktur entspricht nicht dem Schema.",
            body: [["p", "cvc-complex-type.2.4.a: Invalid content."]],
          },
        ],
        empty: false,
        official: "Original-Prüfbericht",
        closing: CLOSING,
      },
    },
  ])("shows $name", ({ report, expected }) => {
    render(<ValidationPanel item={{ report }} />);
    expect(readPanel()).toEqual(expected);
  });

  it("saves the official report as original-pruefbericht.xml", () => {
    render(<ValidationPanel item={{ report: mixed }} />);
    fireEvent.click(screen.getByRole("button", { name: "Original-Prüfbericht" }));
    expect(downloads).toEqual([["original-pruefbericht.xml", "<rep:report/>", "application/xml"]]);
  });

  it("keeps what the user opened for the same report and opens errors again for a new one", () => {
    const { rerender } = render(<ValidationPanel item={{ report: mixed }} />);
    const findings = () => [...document.querySelectorAll("details")].map((d) => d.open);
    const [first, second] = document.querySelectorAll("details");
    first!.open = false;
    second!.open = true;
    rerender(<ValidationPanel item={{ report: mixed }} />);
    expect(findings()).toEqual([false, true, false, true]);
    rerender(<ValidationPanel item={{ report: { ...mixed } }} />);
    expect(findings()).toEqual([true, false, false, true]);
  });

  it.each([
    ["error", "Fehler"],
    ["warning", "Warnung"],
    ["information", "Information"],
    ["notice", "Information"],
  ])("labels the severity %s as %s", (severity, label) => {
    expect(severityLabel(severity)).toBe(label);
  });
});

describe("ValidationTab", () => {
  it.each([
    { busy: false, action: true, disabled: false },
    { busy: true, action: true, disabled: true },
    { busy: false, action: false, disabled: true },
  ])(
    "busy $busy, action $action: the button is disabled: $disabled",
    ({ busy, action, disabled }) => {
      const validateAll = vi.fn();
      render(
        <ValidationTab
          item={{ report: allPassed }}
          busy={busy}
          validateAll={action ? validateAll : undefined}
        />,
      );
      const button = screen.getByRole("button", {
        name: "Alle Rechnungen mit Normvalidator prüfen",
      });
      expect(button.hasAttribute("disabled")).toBe(disabled);
      // The button follows the report section.
      expect(button.previousElementSibling?.matches("section.validation")).toBe(true);
      fireEvent.click(button);
      expect(validateAll).toHaveBeenCalledTimes(disabled ? 0 : 1);
    },
  );
});
