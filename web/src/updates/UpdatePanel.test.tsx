// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { UpdatePanelWith } from "./UpdatePanel";
import type { UpdateStatus } from "./protocol";
import { FakeUpdateHost, offer014, status } from "./testing";

afterEach(cleanup);

function show(host: FakeUpdateHost, { busy = false, openUpdates = () => undefined } = {}) {
  return render(
    <UpdatePanelWith host={host} openInvoices={2} busy={busy} openUpdates={openUpdates}>
      {(slot) => (
        <div data-testid="slot" data-update-state={slot.state}>
          <nav>{slot.barButton}</nav>
          {slot.view}
        </div>
      )}
    </UpdatePanelWith>,
  );
}

const statusLine = () => screen.getByRole("status").textContent;
const buttons = () =>
  [...document.querySelectorAll(".update-buttons button")].map((b) => [
    b.textContent,
    (b as HTMLButtonElement).disabled,
  ]);
const paragraphs = () =>
  [...document.querySelectorAll(".update-panel > p")].map((p) => p.textContent);

describe("UpdatePanel view", () => {
  it("reads the configuration first, then says whether updates are set up", async () => {
    const host = new FakeUpdateHost();
    show(host);
    expect(statusLine()).toBe("Updatekonfiguration wird geprüft …");
    expect(screen.getByTestId("slot").dataset.updateState).toBe("initializing");
    await act(() => host.answer("update_status", status({ state: "unconfigured" })));
    expect(statusLine()).toBe(
      "Automatische Updates sind noch nicht eingerichtet. Die App bleibt kostenlos nutzbar.",
    );
    expect(buttons()).toEqual([[" Jetzt nach Updates suchen", true]]);
    expect(screen.getByRole("navigation").textContent).toBe("App-Updates");
  });

  it("shows an offer on the bar, with its notes and the download button", async () => {
    const host = new FakeUpdateHost();
    show(host);
    await act(() => host.answer("update_status", status()));
    expect(statusLine()).toBe("Automatische Prüfung nach dem Start und alle vier Stunden.");
    fireEvent.click(screen.getByRole("button", { name: "Jetzt nach Updates suchen" }));
    expect(statusLine()).toBe("Suche nach Updates …");
    expect(buttons()).toEqual([[" Jetzt nach Updates suchen", true]]);
    await act(() => host.answer("check_updates", status({ state: "available", offer: offer014 })));
    expect(statusLine()).toBe("Version 0.1.4 ist verfügbar.");
    expect(screen.getByRole("navigation").textContent).toBe("Update 0.1.4 verfügbar");
    const notes = document.querySelector(".update-notes") as HTMLElement;
    expect(notes.querySelector("h3")?.textContent).toBe("Änderungen in v0.1.4");
    expect(notes.querySelector("p")?.textContent).toBe("Schnellere Prüfung.\nNeue Exporte.");
    expect(paragraphs()).toContain("Zuletzt geprüft: 20.12.2026, 14:05:09");
    expect(buttons()).toEqual([
      [" Jetzt nach Updates suchen", false],
      ["Update herunterladen und prüfen", false],
    ]);

    fireEvent.click(screen.getByRole("button", { name: "Update herunterladen und prüfen" }));
    await act(() => Promise.resolve());
    expect(statusLine()).toBe("Update wird geladen und geprüft …");
    const bar = screen.getByRole("progressbar", { name: "Update herunterladen" });
    expect(bar.hasAttribute("value")).toBe(false);
    act(() => host.progress(512, 2048));
    expect((bar as HTMLProgressElement).value).toBe(25);
    await act(() => host.answer("prepare_update", status({ state: "ready", offer: offer014 })));
    expect(statusLine()).toBe(
      "Das Update wurde heruntergeladen und geprüft. Sie können jetzt die Installation starten.",
    );
    expect(buttons()).toEqual([
      [" Jetzt nach Updates suchen", false],
      ["App schließen und Update starten", false],
    ]);
  });

  it("the bar button opens the view and, in idle, checks at once", async () => {
    const host = new FakeUpdateHost();
    const openUpdates = vi.fn();
    show(host, { openUpdates });
    await act(() => host.answer("update_status", status()));
    fireEvent.click(screen.getByRole("button", { name: "App-Updates" }));
    expect(openUpdates).toHaveBeenCalledTimes(1);
    expect(host.commands()).toEqual(["update_status", "check_updates"]);
  });

  it.each<[string, Partial<UpdateStatus>, string]>([
    [
      "portable",
      { portable: true, installationEnabled: false },
      "Portable-Version: Neue ZIP-Dateien können Sie über die Produktseite beziehen. Ein Installer wird aus der portablen App nicht gestartet.",
    ],
    [
      "locked, package key",
      { installationEnabled: false, verificationKind: "vkz-signed-msi" },
      "Automatische Updateprüfungen sind aktiv. Download und Installation bleiben bis zur Freigabe des VKZ-Paketprüfschlüssels gesperrt.",
    ],
    [
      "locked, Debian package key",
      { installationEnabled: false, verificationKind: "vkz-signed-deb" },
      "Automatische Updateprüfungen sind aktiv. Download und Installation bleiben bis zur Freigabe des VKZ-Paketprüfschlüssels gesperrt.",
    ],
    [
      "locked, publisher",
      { installationEnabled: false, verificationKind: "" },
      "Automatische Updateprüfungen sind aktiv. Download und Installation bleiben bis zur Freigabe des Windows-Herausgebers gesperrt.",
    ],
  ])("%s: says why nothing is installed and offers no download", async (_case, patch, text) => {
    const host = new FakeUpdateHost();
    show(host);
    await act(() => host.answer("update_status", status(patch)));
    fireEvent.click(screen.getByRole("button", { name: "Jetzt nach Updates suchen" }));
    await act(() =>
      host.answer("check_updates", status({ ...patch, state: "available", offer: offer014 })),
    );
    expect(paragraphs()).toContain(text);
    expect(paragraphs().filter((p) => p?.startsWith("Automatische Updateprüfungen"))).toHaveLength(
      patch.portable ? 0 : 1,
    );
    expect(buttons()).toEqual([[" Jetzt nach Updates suchen", false]]);
    if (patch.portable) {
      const link = screen.getByRole("link", { name: "Produktseite" });
      expect(link.getAttribute("href")).toBe("https://www.larkmoor.example/ravelin/");
    }
  });

  it.each([
    [
      "authenticode",
      " Es werden keine Rechnungen übertragen. Vor dem Start werden signierte Metadaten, Paketgröße, SHA-256, die Windows-Signatur und der freigegebene Herausgeber geprüft.",
    ],
    [
      "vkz-signed-msi",
      " Es werden keine Rechnungen übertragen. Vor dem Start werden signierte Metadaten, Paketgröße, SHA-256 und die getrennte VKZ-Paketsignatur geprüft. Vor dem Start fragt die App zusätzlich, ob das Installationsprogramm ausgeführt werden soll.",
    ],
    [
      "vkz-signed-deb",
      " Es werden keine Rechnungen übertragen. Vor dem Start werden signierte Metadaten, Paketgröße, SHA-256, die getrennte VKZ-Paketsignatur sowie Name, Version und Architektur des Debian-Pakets geprüft. Die Installation bestätigen Sie anschließend in der Abfrage des Systems.",
    ],
  ])("names the checks for %s", async (verificationKind, text) => {
    const host = new FakeUpdateHost();
    show(host);
    await act(() => host.answer("update_status", status({ verificationKind })));
    expect(paragraphs()).toContain(text);
  });

  it("while busy disables the download and says why", async () => {
    const host = new FakeUpdateHost();
    show(host, { busy: true });
    await act(() => host.answer("update_status", status()));
    fireEvent.click(screen.getByRole("button", { name: "Jetzt nach Updates suchen" }));
    await act(() => host.answer("check_updates", status({ state: "available", offer: offer014 })));
    expect(buttons()).toEqual([
      [" Jetzt nach Updates suchen", false],
      ["Update herunterladen und prüfen", true],
    ]);
    expect(paragraphs().at(-1)).toBe(
      "Bitte warten Sie, bis der aktuelle Import oder Prüflauf abgeschlossen ist.",
    );
  });

  it("a refused check shows the fixed error text, never the host's", async () => {
    const host = new FakeUpdateHost();
    show(host);
    await act(() => host.answer("update_status", status()));
    fireEvent.click(screen.getByRole("button", { name: "Jetzt nach Updates suchen" }));
    await act(() => host.refuse("check_updates", "Updateserver nicht erreichbar."));
    expect(statusLine()).toBe(
      "Updateprüfung oder Installation nicht möglich. Bitte versuchen Sie es erneut. Ungültige oder nicht verifizierbare Pakete werden nicht installiert.",
    );
    expect(document.body.textContent).not.toContain("Updateserver nicht erreichbar.");
  });
});
