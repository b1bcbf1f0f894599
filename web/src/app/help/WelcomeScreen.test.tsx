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
    expect([...document.querySelectorAll(".feature-row h3")].map((h) => h.textContent)).toEqual([
      "Ihre Daten bleiben bei Ihnen",
      "Ein Viewer, mehrere Formate",
      "Transparent geprüft",
    ]);
  });
});
