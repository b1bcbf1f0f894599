import { expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { mkdtempSync, rmSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { kositResult } from "../../web/src/validation/testing/reports";
import { describeCorpus } from "../../web/src/engine/testing/corpus";
import type { ValidationResult } from "../../web/src/validation/protocol";
import {
  assembleReleasedValidators,
  rulesetLabel,
} from "./support/assembled-validators";
import { testdataDir } from "./support/server";
import { testSite } from "./support/site";
import {
  fileOnDisk,
  openViewer,
  selectDocument,
  tabBar,
} from "./support/viewer";

const site = testSite();

const XRECHNUNG = "zugferd-corpus/XML-Rechnung/UBL/XRECHNUNG_Elektron.ubl.xml";
const EN16931 = "en16931/ubl-examples/ubl-tc434-example1.xml";
const HYBRID = "zugferd-corpus/XML-Rechnung/FX/EN16931_Elektron.pdf";
const SIMPLE =
  "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
const reportsDir = join(testdataDir, "reports/kosit-1.6.3");

const DONE = "Normprüfung abgeschlossen. Ergebnis im Tab Validierung.";
const UNUSABLE =
  "Der offizielle Prüfbericht konnte nicht sicher ausgewertet werden. Die Normprüfung bleibt nicht verfügbar.";

async function kosit(
  report: string,
  format: "XRechnung" | "EN 16931",
): Promise<ValidationResult> {
  return kositResult(await readFile(join(reportsDir, report), "utf8"), format);
}

const mustang: ValidationResult = {
  engine: "mustang",
  report:
    `<?xml version="1.0" encoding="UTF-8"?><validation><pdf>flavour=3b isCompliant=true<summary status="valid"/></pdf>` +
    `<xml><info><validator version="2.26.0"/></info><summary status="valid"/></xml></validation>`,
  version: "2.26.0",
  ruleset: "ZUGFeRD 2.5.2 / Factur-X 1.09.2 (Mustang ZF_250)",
  pdfChecked: true,
};

/** One prepared answer of the mocked host to `validate_invoice`. */
type Answer = ({ resolve: ValidationResult } | { reject: unknown }) & {
  hold?: boolean;
};

interface HostMock {
  calls: { command: string; args: Record<string, unknown> | null }[];
  answers: Answer[];
  releases: (() => void)[];
}

/**
 * The host bridge as the desktop program installs it, before any page script: the
 * intake finds nothing pending, and `validate_invoice` gives the prepared answers in turn.
 */
function installHostMock(): void {
  const mock: HostMock = { calls: [], answers: [], releases: [] };
  Object.assign(window, {
    __hostMock: mock,
    __RAVELIN_HOST__: {
      invoke(command: string, args?: Record<string, unknown>) {
        mock.calls.push({ command, args: args ?? null });
        if (command === "take_pending") return Promise.resolve([]);
        if (command !== "validate_invoice") {
          return Promise.reject(
            "Funktion ist in dieser Version noch nicht verfügbar.",
          );
        }
        const answer = mock.answers.shift() ?? {
          reject: "Keine Antwort vorbereitet.",
        };
        const settle = () =>
          "reject" in answer
            ? Promise.reject(answer.reject)
            : Promise.resolve(answer.resolve);
        if (!answer.hold) return settle();
        return new Promise((resolve) =>
          mock.releases.push(() => resolve(settle())),
        );
      },
      listen: () => Promise.resolve(() => Promise.resolve(null)),
    },
  });
}

const mockOf = (page: Page) =>
  page.evaluate(
    () => (window as unknown as { __hostMock: HostMock }).__hostMock,
  );

async function prepare(page: Page, ...answers: Answer[]): Promise<void> {
  await page.evaluate((list) => {
    (window as unknown as { __hostMock: HostMock }).__hostMock.answers.push(
      ...list,
    );
  }, answers);
}

async function desktopViewer(paths: string[]) {
  const files = await Promise.all(
    paths.map((path) =>
      fileOnDisk(
        join(testdataDir, path),
        path.endsWith(".pdf") ? "application/pdf" : "application/xml",
      ),
    ),
  );
  return openViewer(site, 1600, files, async (page) => {
    await page.addInitScript(installHostMock);
    await page.clock.install();
  });
}

const checkButton = (page: Page) =>
  page.locator(".document-actions > button").first();

/** The shown report: each step card as label, badge and validator line; the finding ids. */
async function shownReport(page: Page) {
  return page.locator("section.validation").evaluate((section) => {
    const text = (element: Element | null) =>
      element?.textContent?.replace(/\s+/g, " ").trim() ?? null;
    return {
      steps: Object.fromEntries(
        [...section.querySelectorAll("article.check-card")].map((card) => [
          text(card.querySelector("strong")),
          [
            text(card.querySelector(".badge")),
            text(card.querySelector("small")),
          ],
        ]),
      ),
      findings: [
        ...section.querySelectorAll("details.finding summary strong"),
      ].map(text),
      official: section.querySelector(":scope > button") !== null,
    };
  });
}

async function toastAfter(
  page: Page,
  run: () => Promise<void>,
): Promise<string | null> {
  const close = page.getByRole("button", { name: "Meldung schließen" });
  if ((await close.count()) > 0) await close.click();
  await run();
  await page.locator(".toast").waitFor();
  await expect
    .poll(() => checkButton(page).textContent())
    .toBe("Erneut prüfen");
  return page
    .locator(".toast")
    .evaluate(
      (toast) => toast.firstChild?.textContent?.trim() ?? toast.textContent,
    );
}

const KOSIT_XR = "KoSIT 1.6.3 · XRechnung 3.0.2 / 2026-08-31 / EN16931 1.3.16";
const KOSIT_EN = "KoSIT 1.6.3 · EN16931 1.3.17 (UBL 2.1 / CII D16B)";
const MUSTANG =
  "Mustangproject 2.26.0 · ZUGFeRD 2.5.2 / Factur-X 1.09.2 (Mustang ZF_250)";

describeCorpus("the norm validation in the page, with a mocked host", () => {
  it("runs 'Erneut prüfen' and shows KoSIT's findings in the merged report", async () => {
    const { page, problems } = await desktopViewer([XRECHNUNG]);
    await prepare(page, {
      resolve: await kosit(
        "xrechnung/zugferd-corpus__XML-Rechnung__UBL__XRECHNUNG_Elektron.ubl-report.xml",
        "XRechnung",
      ),
      hold: true,
    });
    expect(await checkButton(page).textContent()).toBe("Erneut prüfen");
    await checkButton(page).click();

    await expect
      .poll(() => checkButton(page).textContent())
      .toBe("Prüfung läuft …");
    expect(await checkButton(page).isDisabled()).toBe(true);
    expect(
      await checkButton(page).locator("svg").getAttribute("class"),
    ).toContain("spin");
    await page.evaluate(() =>
      (
        window as unknown as { __hostMock: HostMock }
      ).__hostMock.releases[0]?.(),
    );

    await page.getByText(DONE).waitFor();
    expect(await tabBar(page).locator(".active").textContent()).toBe(
      "Validierung",
    );
    const report = await shownReport(page);
    expect(report.steps).toMatchObject({
      "XML-Schema (XSD)": ["Prüfung bestanden", KOSIT_XR],
      "EN-16931-Geschäftsregeln": ["Prüfung bestanden", KOSIT_XR],
      "XRechnung-Regeln": ["Fehler gefunden", KOSIT_XR],
      "PDF/A-Konformität": ["Nicht durchgeführt", null],
    });
    expect(report.findings).toEqual(["PEPPOL-EN16931-R008"]);
    expect(report.official).toBe(true);
    expect(
      await page.locator("details.finding.error").getAttribute("open"),
    ).not.toBeNull();

    const calls = (await mockOf(page)).calls.filter(
      (call) => call.command === "validate_invoice",
    );
    const xml = await readFile(join(testdataDir, XRECHNUNG), "utf8");
    expect(calls).toEqual([
      { command: "validate_invoice", args: { xml, format: "XRechnung" } },
    ]);
    expect(await checkButton(page).isDisabled()).toBe(false);
    expect(problems).toEqual([]);
  });

  it("validates all three open documents one after another, the hybrid with its PDF", async () => {
    const { page, problems } = await desktopViewer([
      XRECHNUNG,
      EN16931,
      HYBRID,
    ]);
    await prepare(
      page,
      {
        resolve: await kosit(
          "xrechnung/zugferd-corpus__XML-Rechnung__UBL__XRECHNUNG_Elektron.ubl-report.xml",
          "XRechnung",
        ),
      },
      {
        resolve: await kosit(
          "en16931/en16931__ubl-examples__ubl-tc434-example1-report.xml",
          "EN 16931",
        ),
      },
      { resolve: mustang, hold: true },
    );
    await tabBar(page).getByRole("button", { name: "Validierung" }).click();
    const all = page.getByRole("button", {
      name: "Alle Rechnungen mit Normvalidator prüfen",
    });
    await all.click();
    await expect.poll(async () => (await mockOf(page)).releases.length).toBe(1);
    expect(await all.isDisabled()).toBe(true);
    await page.evaluate(() =>
      (
        window as unknown as { __hostMock: HostMock }
      ).__hostMock.releases[0]?.(),
    );
    await page.getByText(DONE).waitFor();
    await expect.poll(() => all.isDisabled()).toBe(false);

    const calls = (await mockOf(page)).calls.filter(
      (call) => call.command === "validate_invoice",
    );
    expect(
      calls.map((call) => [call.args?.format, Object.keys(call.args ?? {})]),
    ).toEqual([
      ["XRechnung", ["xml", "format"]],
      ["EN 16931", ["xml", "format"]],
      ["ZUGFeRD / Factur-X", ["xml", "format", "pdfBase64"]],
    ]);
    expect(calls[2]?.args?.pdfBase64).toBe(
      (await readFile(join(testdataDir, HYBRID))).toString("base64"),
    );

    // The selection stays on the last document, the hybrid.
    expect(
      await page.locator(".invoice-list-item.active .list-file").textContent(),
    ).toContain("EN16931_Elektron.pdf");
    expect((await shownReport(page)).steps).toMatchObject({
      "XML-Schema (XSD)": ["Prüfung bestanden", MUSTANG],
      "ZUGFeRD-/Factur-X-Profilregeln": ["Prüfung bestanden", MUSTANG],
      "EN-16931-Geschäftsregeln": ["Prüfung bestanden", MUSTANG],
      "PDF/A-Konformität": ["Prüfung bestanden", MUSTANG],
    });
    expect(
      await page
        .locator("article.check-card", { hasText: "PDF/A-Konformität" })
        .locator("p")
        .textContent(),
    ).toMatch(/^PDF\/A-3b, tatsächlich/);

    await selectDocument(page, "ubl-tc434-example1.xml");
    await tabBar(page).getByRole("button", { name: "Validierung" }).click();
    expect((await shownReport(page)).steps).toMatchObject({
      "XML-Schema (XSD)": ["Prüfung bestanden", KOSIT_EN],
      "EN-16931-Geschäftsregeln": ["Prüfung bestanden", KOSIT_EN],
    });
    await selectDocument(page, "XRECHNUNG_Elektron.ubl.xml");
    await tabBar(page).getByRole("button", { name: "Validierung" }).click();
    expect((await shownReport(page)).findings).toEqual(["PEPPOL-EN16931-R008"]);
    expect(problems).toEqual([]);
  });

  it("names the configuration that make validators installed on the step cards", async () => {
    const work = mkdtempSync(join(tmpdir(), "ravelin-assembled-"));
    let labels: { xrechnung: string; en16931: string };
    try {
      const assembled = assembleReleasedValidators(work);
      labels = {
        xrechnung: rulesetLabel(assembled, "xrechnung"),
        en16931: rulesetLabel(assembled, "en16931"),
      };
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
    expect(labels).toEqual({
      xrechnung: "XRechnung 3.0.2 / 2026-01-31 / EN16931 1.3.15",
      en16931: "EN16931 1.3.15 (Konfiguration XRechnung 3.0.2 / 2026-01-31)",
    });

    const { page, problems } = await desktopViewer([XRECHNUNG, EN16931]);
    await prepare(
      page,
      {
        resolve: {
          ...(await kosit(
            "xrechnung/zugferd-corpus__XML-Rechnung__UBL__XRECHNUNG_Elektron.ubl-report.xml",
            "XRechnung",
          )),
          ruleset: labels.xrechnung,
        },
      },
      {
        resolve: {
          ...(await kosit(
            "en16931/en16931__ubl-examples__ubl-tc434-example1-report.xml",
            "EN 16931",
          )),
          ruleset: labels.en16931,
        },
      },
    );
    await tabBar(page).getByRole("button", { name: "Validierung" }).click();
    const all = page.getByRole("button", {
      name: "Alle Rechnungen mit Normvalidator prüfen",
    });
    await all.click();
    await page.getByText(DONE).waitFor();
    await expect.poll(() => all.isDisabled()).toBe(false);

    const xr = `KoSIT 1.6.3 · ${labels.xrechnung}`;
    const en = `KoSIT 1.6.3 · ${labels.en16931}`;
    await selectDocument(page, "XRECHNUNG_Elektron.ubl.xml");
    await tabBar(page).getByRole("button", { name: "Validierung" }).click();
    expect((await shownReport(page)).steps).toMatchObject({
      "XML-Schema (XSD)": ["Prüfung bestanden", xr],
      "EN-16931-Geschäftsregeln": ["Prüfung bestanden", xr],
      "XRechnung-Regeln": ["Fehler gefunden", xr],
    });
    await selectDocument(page, "ubl-tc434-example1.xml");
    await tabBar(page).getByRole("button", { name: "Validierung" }).click();
    expect((await shownReport(page)).steps).toMatchObject({
      "XML-Schema (XSD)": ["Prüfung bestanden", en],
      "EN-16931-Geschäftsregeln": ["Prüfung bestanden", en],
    });
    expect(problems).toEqual([]);
  });

  it("gives every failure of the road a fresh local report and its toast", async () => {
    const { page, problems } = await desktopViewer([SIMPLE]);
    const clean = await kosit(
      "xrechnung/xrechnung-testsuite__business-cases__standard__01.01a-INVOICE_ubl-report.xml",
      "XRechnung",
    );
    // How the next validation worker scripts are served: "stuck" takes its message and
    // never answers, "missing" does not load; the rest come from the build.
    const scripts: ("stuck" | "missing")[] = [];
    const requested: string[] = [];
    await page.route(
      "**/assets/validation.worker-*.js",
      async (route: Route) => {
        const mode = scripts.shift();
        requested.push(mode ?? "real");
        if (mode === "missing") await route.fulfill({ status: 404, body: "" });
        else if (mode === "stuck")
          await route.fulfill({
            contentType: "text/javascript",
            body: "self.addEventListener('message', () => { for (;;) {} });",
          });
        else await route.continue();
      },
    );
    const validate = () => checkButton(page).click();
    const local = {
      "XML-Schema (XSD)": ["Prüfung unvollständig", null],
      "XRechnung-Regeln": ["Prüfung unvollständig", null],
      "Lokale Plausibilitätsprüfung": ["Prüfung bestanden", "VKZ lokal 0.1.3"],
    };

    await prepare(page, { resolve: clean });
    expect(await toastAfter(page, validate)).toBe(DONE);
    expect((await shownReport(page)).steps).toMatchObject({
      "XML-Schema (XSD)": ["Prüfung bestanden", KOSIT_XR],
    });

    // The host refuses: its text, and the official result of before is gone.
    await prepare(page, { reject: "Eine Normprüfung läuft bereits." });
    expect(await toastAfter(page, validate)).toBe(
      "Eine Normprüfung läuft bereits.",
    );
    expect(await shownReport(page)).toMatchObject({
      steps: local,
      official: false,
    });

    await prepare(page, { resolve: { ...clean, version: "1.5.0" } });
    expect(await toastAfter(page, validate)).toBe(UNUSABLE);
    expect(await shownReport(page)).toMatchObject({
      steps: local,
      findings: [],
      official: false,
    });

    await prepare(page, { resolve: clean });
    scripts.push("missing");
    expect(await toastAfter(page, validate)).toBe(
      "Berichtsauswertung fehlgeschlagen.",
    );
    expect(await shownReport(page)).toMatchObject({
      steps: local,
      official: false,
    });

    await prepare(page, { reject: { code: 7 } });
    expect(await toastAfter(page, validate)).toBe(
      "Normprüfung nicht verfügbar.",
    );
    expect(await shownReport(page)).toMatchObject({
      steps: local,
      official: false,
    });

    // The second, local worker fails too: the report of an unfinished check.
    await prepare(page, { resolve: clean });
    scripts.push("missing", "missing");
    expect(await toastAfter(page, validate)).toBe(
      "Berichtsauswertung fehlgeschlagen.",
    );
    expect(await shownReport(page)).toMatchObject({
      steps: {
        Dateilesbarkeit: ["Fehler gefunden", null],
        "XML-Schema (XSD)": ["Prüfung unvollständig", null],
      },
      findings: ["VKZ-IMPORT"],
      official: false,
    });
    expect(await page.locator("details.finding p").first().textContent()).toBe(
      "Prüfung konnte nicht abgeschlossen werden.",
    );

    // A worker that never answers: 30 seconds later, on the page's clock.
    await prepare(page, { resolve: clean });
    scripts.push("stuck");
    expect(
      await toastAfter(page, async () => {
        await validate();
        await expect.poll(() => requested.length).toBe(10);
        await page.clock.fastForward(29000);
        expect(await checkButton(page).textContent()).toBe("Prüfung läuft …");
        await page.clock.fastForward(1000);
      }),
    ).toBe("Berichtsauswertung hat das Zeitlimit überschritten.");
    expect(await shownReport(page)).toMatchObject({
      steps: local,
      official: false,
    });
    await expect.poll(() => requested.length).toBe(11);
    expect(requested).toEqual([
      ...["real", "real", "real", "real"],
      ...["missing", "real", "real", "missing", "missing", "stuck", "real"],
    ]);
    expect(problems).toEqual([]);
  });
});
