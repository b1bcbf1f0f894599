import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { testSite } from "./support/site";

const site = testSite();

/**
 * A host bridge whose update commands wait until the test answers them through
 * `window.__updateHost`; the intake's commands answer at once with nothing.
 */
function installFakeHost() {
  type Pending = {
    command: string;
    resolve: (v: unknown) => void;
    reject: (e: unknown) => void;
  };
  const pending: Pending[] = [];
  const calls: { command: string; args: unknown }[] = [];
  const listeners = new Map<string, Set<(event: unknown) => void>>();
  const fake = {
    calls,
    confirmations: [] as string[],
    confirmAnswer: true,
    /** Answers the oldest open call of `command`; false while the page has not made it yet. */
    answer(command: string, value: unknown, ok = true) {
      const index = pending.findIndex((p) => p.command === command);
      if (index < 0) return false;
      const [call] = pending.splice(index, 1);
      if (ok) call!.resolve(value);
      else call!.reject(value);
      return true;
    },
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? [])
        handler({ event, id: 1, payload });
    },
    listening: (event: string) => listeners.get(event)?.size ?? 0,
  };
  Object.assign(window, { __updateHost: fake });
  window.confirm = (text?: string) => {
    fake.confirmations.push(String(text));
    return fake.confirmAnswer;
  };
  Object.assign(window, {
    __RAVELIN_HOST__: {
      invoke(command: string, args?: unknown) {
        calls.push({ command, args });
        if (command === "take_pending") return Promise.resolve([]);
        return new Promise((resolve, reject) =>
          pending.push({ command, resolve, reject }),
        );
      },
      listen(event: string, handler: (event: unknown) => void) {
        const set = listeners.get(event) ?? new Set();
        set.add(handler);
        listeners.set(event, set);
        return Promise.resolve(() => {
          set.delete(handler);
          return Promise.resolve();
        });
      },
    },
  });
}

const status = (patch: Record<string, unknown> = {}) => ({
  state: "idle",
  currentVersion: "0.1.3",
  offer: null,
  installationEnabled: true,
  verificationKind: "vkz-signed-msi",
  testBuild: false,
  portable: false,
  ...patch,
});
const offer = {
  releaseId: "r-0.1.4",
  version: "0.1.4",
  notes: "Neu:\nschneller",
  size: 2048,
};

async function openPage(): Promise<Page> {
  const page = await site.browser.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("close", () => expect(errors).toEqual([]));
  await page.addInitScript(installFakeHost);
  await page.clock.install();
  await page.goto(`${site.origin}/index.html`);
  await page.locator("main.welcome").waitFor();
  return page;
}

// The page makes its calls on its own time: wait until the call is open, then answer it.
const answer = (page: Page, command: string, value: unknown, ok = true) =>
  expect
    .poll(() =>
      page.evaluate(
        ([c, v, o]) =>
          (
            window as unknown as {
              __updateHost: {
                answer(c: unknown, v: unknown, o: unknown): boolean;
              };
            }
          ).__updateHost.answer(c, v, o),
        [command, value, ok] as const,
      ),
    )
    .toBe(true);
const commands = (page: Page) =>
  page.evaluate(() =>
    (
      window as unknown as { __updateHost: { calls: { command: string }[] } }
    ).__updateHost.calls
      .map((c) => c.command)
      // the intake's own calls are not the panel's
      .filter((c) => c !== "take_pending" && c !== "intake_session"),
  );
const bar = (page: Page) => page.locator("nav.release-actions");
const panel = (page: Page) => page.locator("section.update-panel");
const statusText = (page: Page) =>
  panel(page).getByRole("status").textContent();

describe("update panel in the desktop shell", () => {
  test("walks from the first check to the start, with the texts of each state", async () => {
    const page = await openPage();
    expect(await bar(page).getAttribute("data-update-state")).toBe(
      "initializing",
    );
    await answer(page, "update_status", status());
    await expect
      .poll(() => bar(page).getAttribute("data-update-state"))
      .toBe("idle");

    // the first check runs ten seconds after start
    await page.clock.runFor(9_000);
    expect(await commands(page)).toEqual(["update_status"]);
    await page.clock.runFor(1_000);
    await expect
      .poll(() => commands(page))
      .toEqual(["update_status", "check_updates"]);
    await expect
      .poll(() => bar(page).getAttribute("data-update-state"))
      .toBe("checking");
    await answer(page, "check_updates", status({ state: "available", offer }));
    const barButton = bar(page).getByRole("button", {
      name: "Update 0.1.4 verfügbar",
    });
    await barButton.waitFor();

    await barButton.click();
    await expect.poll(() => panel(page).isVisible()).toBe(true);
    expect(await page.locator("dialog.release-dialog h2").textContent()).toBe(
      "App aktualisieren",
    );
    expect(await statusText(page)).toBe("Version 0.1.4 ist verfügbar.");
    expect(await panel(page).locator(".update-notes h3").textContent()).toBe(
      "Änderungen in v0.1.4",
    );
    await page.screenshot({ path: "/tmp/ravelin-update-panel-available.png" });

    await panel(page)
      .getByRole("button", { name: "Update herunterladen und prüfen" })
      .click();
    await expect
      .poll(() => statusText(page))
      .toBe("Update wird geladen und geprüft …");
    const progress = panel(page).getByRole("progressbar", {
      name: "Update herunterladen",
    });
    expect(await progress.evaluate((p) => p.hasAttribute("value"))).toBe(false);
    await page.evaluate(() =>
      (
        window as unknown as {
          __updateHost: { emit(e: string, p: unknown): void };
        }
      ).__updateHost.emit("app-update-progress", {
        received: 512,
        total: 2048,
      }),
    );
    await expect
      .poll(() => progress.evaluate((p) => (p as HTMLProgressElement).value))
      .toBe(25);
    await answer(page, "prepare_update", status({ state: "ready", offer }));
    await expect
      .poll(() => statusText(page))
      .toBe(
        "Das Update wurde heruntergeladen und geprüft. Sie können jetzt die Installation starten.",
      );
    expect(
      await page.evaluate(() =>
        (
          window as unknown as {
            __updateHost: { listening(e: string): number };
          }
        ).__updateHost.listening("app-update-progress"),
      ),
    ).toBe(0);

    await panel(page)
      .getByRole("button", { name: "App schließen und Update starten" })
      .click();
    await expect
      .poll(() => statusText(page))
      .toBe("Installationsprogramm wird gestartet …");
    expect(
      await page.evaluate(
        () =>
          (window as unknown as { __updateHost: { confirmations: string[] } })
            .__updateHost.confirmations,
      ),
    ).toEqual([
      "App schließen und das geprüfte Installationsprogramm für Version 0.1.4 starten? Bestätigen Sie anschließend die Installation in der Abfrage des Systems.",
    ]);
    await answer(
      page,
      "start_update",
      "Update konnte nicht gestartet werden.",
      false,
    );
    await expect
      .poll(() => statusText(page))
      .toBe(
        "Updateprüfung oder Installation nicht möglich. Bitte versuchen Sie es erneut. Ungültige oder nicht verifizierbare Pakete werden nicht installiert.",
      );
    expect(
      await panel(page).locator(".update-buttons button").allTextContents(),
    ).toEqual([" Jetzt nach Updates suchen"]);
    await page.screenshot({ path: "/tmp/ravelin-update-panel-error.png" });
    await page.close();
  });

  test("an unaccepted configuration checks nothing and keeps the manual check disabled", async () => {
    const page = await openPage();
    await answer(page, "update_status", status({ state: "unconfigured" }));
    await bar(page).getByRole("button", { name: "App-Updates" }).click();
    await expect
      .poll(() => statusText(page))
      .toBe(
        "Automatische Updates sind noch nicht eingerichtet. Die App bleibt kostenlos nutzbar.",
      );
    expect(
      await panel(page)
        .getByRole("button", { name: "Jetzt nach Updates suchen" })
        .isDisabled(),
    ).toBe(true);
    await page.clock.runFor(14_400_000);
    expect(await commands(page)).toEqual(["update_status"]);
    await page.close();
  });
});

describe("update panel outside the desktop shell", () => {
  test("has no update button, no view and stays initializing", async () => {
    const page = await site.browser.newPage();
    await page.goto(`${site.origin}/index.html`);
    await page.locator("main.welcome").waitFor();
    expect(await bar(page).getAttribute("data-update-state")).toBe(
      "initializing",
    );
    expect(await bar(page).locator("button").allTextContents()).toEqual([
      " Was ist neu?",
      "Nutzungsbedingungen",
    ]);
    await page.close();
  });
});
