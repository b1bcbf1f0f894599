// The norm validation end to end: the real program with the validators' stand-in
// beside it, which answers with the corpus's real KoSIT report for the invoice,
// and the ruleset labels that `make validators` wrote for the released
// configuration. "Erneut prüfen" is clicked with the real mouse; the merged
// report must show KoSIT's findings and the installed configuration's label.
import { afterAll, beforeAll, expect } from "vitest";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { testdataDir } from "../browser/support/testdata";
import {
  assembleReleasedValidators,
  RULESET_SETS,
  rulesetFile,
} from "../browser/support/assembled-validators";
import { hasCorpus, itCorpus } from "../../web/src/engine/testing/corpus";
import { DesktopSession, ravelinBinary } from "./support/desktop";

const invoice = join(
  testdataDir,
  "zugferd-corpus/XML-Rechnung/UBL/XRECHNUNG_Elektron.ubl.xml",
);
const standIn = join(dirname(ravelinBinary), "ravelin_validator_standin");

// The validators live in "validation" beside the executable: a copy of the program in a
// folder of its own gets the stand-in there, and the build folder stays as it is.
const folder = mkdtempSync(join(tmpdir(), "ravelin-validation-"));
const program = join(folder, "ravelin");

let session: DesktopSession | undefined;

beforeAll(async () => {
  if (!hasCorpus) return;
  copyFileSync(ravelinBinary, program);
  execFileSync(standIn, ["--install", join(folder, "validation")]);
  // The labels of a folder assembled from the released configuration.
  const assembled = assembleReleasedValidators(folder);
  for (const set of RULESET_SETS) {
    copyFileSync(
      rulesetFile(assembled, set),
      rulesetFile(join(folder, "validation"), set),
    );
  }
  session = await DesktopSession.start({ binary: program, args: [invoice] });
  await session.waitFor(
    "document.querySelector('.invoice-list-item') !== null",
  );
  await session.waitFor("document.querySelector('.import-progress') === null");
});

afterAll(async () => {
  await session?.close();
  rmSync(folder, { recursive: true, force: true });
});

function running(): DesktopSession {
  if (session === undefined) throw new Error("the program did not start");
  return session;
}

/** Clicks the toolbar's first button with the mouse, at its centre in the window. */
async function clickCheckButton(): Promise<void> {
  const desktop = running();
  const [x, y] = await desktop.execute<[number, number]>(`
    const box = document.querySelector(".document-actions > button").getBoundingClientRect();
    return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
  `);
  const [window] = (
    await desktop.environment.xdotool(
      "search",
      "--onlyvisible",
      "--name",
      "^Ravelin$",
    )
  ).split("\n");
  await desktop.environment.xdotool(
    "mousemove",
    "--window",
    window!,
    String(x),
    String(y),
  );
  await desktop.environment.xdotool("click", "1");
}

itCorpus(
  "checks an opened invoice with the validator and shows KoSIT's findings",
  async () => {
    const desktop = running();
    const label = () =>
      desktop.execute<string>(
        `return document.querySelector(".document-actions > button").textContent;`,
      );
    expect(await label()).toBe("Erneut prüfen");
    await clickCheckButton();

    await desktop.waitFor(
      `document.querySelector(".toast")?.textContent.includes("Normprüfung abgeschlossen. Ergebnis im Tab Validierung.")`,
      1200,
    );
    expect(await label()).toBe("Erneut prüfen");
    const shown = await desktop.execute<{
      tab: string;
      steps: Record<string, [string, string | null]>;
      findings: string[];
      official: boolean;
    }>(`
    const text = (element) => element?.textContent.replace(/\\s+/g, " ").trim() ?? null;
    const section = document.querySelector("section.validation");
    return {
      tab: text(document.querySelector("nav.tabs .active")),
      steps: Object.fromEntries([...section.querySelectorAll("article.check-card")].map((card) => [
        text(card.querySelector("strong")),
        [text(card.querySelector(".badge")), text(card.querySelector("small"))],
      ])),
      findings: [...section.querySelectorAll("details.finding summary strong")].map(text),
      official: section.querySelector(":scope > button") !== null,
    };
  `);
    const kosit = "KoSIT 1.6.3 · XRechnung 3.0.2 / 2026-01-31 / EN16931 1.3.15";
    expect(shown.tab).toBe("Validierung");
    expect(shown.steps).toMatchObject({
      "XML-Schema (XSD)": ["Prüfung bestanden", kosit],
      "EN-16931-Geschäftsregeln": ["Prüfung bestanden", kosit],
      "XRechnung-Regeln": ["Fehler gefunden", kosit],
    });
    expect(shown.findings).toEqual(["PEPPOL-EN16931-R008"]);
    expect(shown.official).toBe(true);
    await desktop.screenshot("validation-report.png");
  },
);
