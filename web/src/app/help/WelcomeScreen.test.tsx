// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { WelcomeScreen } from "./WelcomeScreen";

afterEach(cleanup);

function renderWelcome(importing: boolean) {
  const actions = {
    openFiles: vi.fn(),
    loadSample: vi.fn(),
    openHelp: vi.fn(),
    openTerms: vi.fn(),
  };
  render(<WelcomeScreen importing={importing} {...actions} />);
  return actions;
}

const choose = () => screen.getByRole("button", { name: "Rechnung auswählen" });
const sample = () => screen.getByRole("button", { name: /Beispielrechnung laden/ });

describe("WelcomeScreen", () => {
  it("hands each action to its callback", () => {
    const actions = renderWelcome(false);
    fireEvent.click(choose());
    fireEvent.click(sample());
    fireEvent.click(screen.getByRole("button", { name: "Nutzungsbedingungen" }));
    fireEvent.click(screen.getByRole("button", { name: "Formate, Datenschutz & häufige Fragen" }));
    for (const action of Object.values(actions)) expect(action).toHaveBeenCalledTimes(1);
  });

  it("waits for a running import before choosing files or loading the sample", () => {
    const actions = renderWelcome(true);
    expect(choose()).toHaveProperty("disabled", true);
    expect(sample()).toHaveProperty("disabled", true);
    fireEvent.click(choose());
    fireEvent.click(sample());
    expect(actions.openFiles).not.toHaveBeenCalled();
    expect(actions.loadSample).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Nutzungsbedingungen" })).toHaveProperty(
      "disabled",
      false,
    );
  });

  it("is the main landmark with the texts people read first", () => {
    renderWelcome(false);
    const main = screen.getByRole("main");
    expect(main.id).toBe("main");
    expect(main.className).toBe("welcome");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(
      "E-Rechnung kostenlosöffnen und prüfen.",
    );
    expect(screen.getByRole("region", { name: "Rechnung importieren" }).className).toBe(
      "drop-zone",
    );
    expect(sample().textContent).toBe(" Erst einmal ausprobieren Beispielrechnung laden");
    expect(document.querySelector(".usage-note")?.textContent).toBe(
      "Technische Ergebnisse ersetzen keine steuerliche oder rechtliche Prüfung. Bitte beachten Sie die Nutzungsbedingungen.",
    );
    const texts: [string, string][] = [
      [".welcome-label .pill", "VKZ TOOLS"],
      [".welcome-label", "VKZ TOOLS Kostenlos & ohne Registrierung"],
      [
        ".welcome-intro",
        "Aus XML wird eine lesbare Rechnung. XRechnung und ZUGFeRD direkt auf Ihrem Gerät öffnen.",
      ],
      [".drop-zone h2", "Ihre Rechnung ist hier richtig."],
      [".drop-zone .file-hint", "UBL · CII · ZUGFeRD / Factur-X · bis 25 MiB pro Datei"],
      [".drop-bottom", " Die lokale Anzeige lädt Ihre Rechnung nicht hoch."],
      [".welcome-help h2", "E-Rechnungen verstehen"],
    ];
    for (const [selector, text] of texts)
      expect(document.querySelector(selector)?.textContent, selector).toBe(text);
    expect(document.querySelector(".welcome-intro br")?.className).toBe("mobile-break");
    expect([...document.querySelectorAll(".feature-row h3")].map((h) => h.textContent)).toEqual([
      "Ihre Daten bleiben bei Ihnen",
      "Ein Viewer, mehrere Formate",
      "Transparent geprüft",
    ]);
  });
});
