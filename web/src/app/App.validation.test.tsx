// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { initialReport } from "../engine/worker";
import { type Report } from "../engine/shared";
import type { ValidationResult } from "../validation/protocol";
import { validationActions, type ValidationRoad } from "../validation/ui";
import { App } from "./App";
import type { ShellOperations } from "./shell/actions";
import type { RunImport } from "./intake/intake";
import type { HostBridge } from "../host";
import { deferred, sessionDocument } from "./shell/fixtures";

vi.mock("./pdf", () => ({
  PdfTab: () => <p>PDF-Ansicht</p>,
  CompareTab: () => <p>Vergleichsansicht</p>,
}));

afterEach(cleanup);

const host: HostBridge = {
  inDesktopShell: () => false,
  invokeCommand: async () => Promise.reject("kein Host"),
  subscribeHostEvent: async () => () => undefined,
};

const runImport: RunImport = async (filename) =>
  filename === "kaputt.xml"
    ? sessionDocument({ key: filename, filename, noInvoice: true, error: "Die Datei ist leer." })
    : sessionDocument({ key: filename, filename, invoice: { id: `R-${filename}` } });

/** A road whose host call the test answers; the worker's report is a marked local one. */
function controlledRoad() {
  const answers: ReturnType<typeof deferred<ValidationResult>>[] = [];
  const road: ValidationRoad = {
    callValidateInvoice: () => {
      const answer = deferred<ValidationResult>();
      answers.push(answer);
      return answer.promise;
    },
    runValidationWorker: async (invoice, isPdf, result) => {
      const report: Report = initialReport(invoice, undefined, isPdf);
      if (result) report.officialReport = result.report;
      return report;
    },
  };
  return { road, answers };
}

async function openFiles(container: HTMLElement, ...names: string[]) {
  const input = container.querySelector<HTMLInputElement>('input[type="file"]')!;
  await act(async () => {
    fireEvent.change(input, { target: { files: names.map((name) => new File(["<x/>"], name)) } });
  });
}

const result: ValidationResult = {
  engine: "kosit",
  report: "<rep:report/>",
  version: "1.6.3",
  ruleset: "EN16931 1.3.17 (UBL 2.1 / CII D16B)",
  pdfChecked: false,
};

describe("the App's working state", () => {
  it("lasts while a validation runs, although a rendering ended meanwhile", async () => {
    const { road, answers } = controlledRoad();
    let shell: ShellOperations | undefined;
    const { container } = render(
      <App
        host={host}
        runImport={runImport}
        actions={(operations) => {
          shell = operations;
          return validationActions(operations, road);
        }}
      />,
    );
    await openFiles(container, "a.xml");
    const toolbar = container.querySelector<HTMLElement>(".document-actions")!;
    fireEvent.click(within(toolbar).getByRole("button", { name: "Erneut prüfen" }));
    act(() => {
      shell!.setWorking(true);
      shell!.setWorking(false);
    });
    expect(within(toolbar).getByRole("button", { name: "Prüfung läuft …" })).toHaveProperty(
      "disabled",
      true,
    );
    await act(async () => answers[0]!.resolve(result));
    expect(within(toolbar).getByRole("button", { name: "Erneut prüfen" })).toHaveProperty(
      "disabled",
      false,
    );
  });
});

describe("the App's norm validation buttons", () => {
  it("shows the running check, blocks both buttons and ends on the validation tab", async () => {
    const { road, answers } = controlledRoad();
    const { container } = render(
      <App host={host} runImport={runImport} actions={(shell) => validationActions(shell, road)} />,
    );
    await openFiles(container, "a.xml");
    const toolbar = container.querySelector<HTMLElement>(".document-actions")!;
    const check = within(toolbar).getByRole("button", { name: "Erneut prüfen" });
    expect(check.querySelector("svg")?.classList.contains("spin")).toBe(false);

    fireEvent.click(check);
    const running = within(toolbar).getByRole("button", { name: "Prüfung läuft …" });
    expect(running).toHaveProperty("disabled", true);
    expect(running.querySelector("svg")?.classList.contains("spin")).toBe(true);

    await act(async () => answers[0]!.resolve(result));
    expect(within(toolbar).getByRole("button", { name: "Erneut prüfen" })).toHaveProperty(
      "disabled",
      false,
    );
    expect(
      screen.getByText("Normprüfung abgeschlossen. Ergebnis im Tab Validierung."),
    ).toBeTruthy();
    expect(container.querySelector("nav.tabs .active")?.textContent).toBe("Validierung");
    // The merged report is shown: it holds an official report to save.
    expect(screen.getByRole("button", { name: "Original-Prüfbericht" })).toBeTruthy();
  });

  it("validates all documents with an invoice from the report tab, one after another", async () => {
    const { road, answers } = controlledRoad();
    const { container } = render(
      <App host={host} runImport={runImport} actions={(shell) => validationActions(shell, road)} />,
    );
    await openFiles(container, "a.xml", "kaputt.xml", "b.xml");
    // The failed import opens on its report; there "Erneut prüfen" has nothing to check.
    fireEvent.click(
      [...container.querySelectorAll(".invoice-select")].find((item) =>
        item.textContent?.includes("kaputt.xml"),
      )!,
    );
    expect(
      within(container.querySelector<HTMLElement>(".document-actions")!).getByRole("button", {
        name: "Erneut prüfen",
      }),
    ).toHaveProperty("disabled", true);
    const all = screen.getByRole("button", { name: "Alle Rechnungen mit Normvalidator prüfen" });
    fireEvent.click(all);
    expect(all).toHaveProperty("disabled", true);
    expect(answers).toHaveLength(1);
    await act(async () => answers[0]!.reject("Eine Normprüfung läuft bereits."));
    expect(answers).toHaveLength(2);
    await act(async () => answers[1]!.resolve(result));
    expect(answers).toHaveLength(2);
    expect(
      screen.getByText("Normprüfung abgeschlossen. Ergebnis im Tab Validierung."),
    ).toBeTruthy();
    expect(all).toHaveProperty("disabled", false);
  });

  it("blocks 'Erneut prüfen' while an import runs", async () => {
    const { road, answers } = controlledRoad();
    const held = deferred<Awaited<ReturnType<RunImport>>>();
    const importing: RunImport = (filename, bytes, signal) =>
      filename === "spaet.xml" ? held.promise : runImport(filename, bytes, signal);
    const { container } = render(
      <App host={host} runImport={importing} actions={(shell) => validationActions(shell, road)} />,
    );
    await openFiles(container, "a.xml");
    const check = () =>
      within(container.querySelector<HTMLElement>(".document-actions")!).getByRole("button", {
        name: "Erneut prüfen",
      });
    expect(check()).toHaveProperty("disabled", false);
    await openFiles(container, "spaet.xml");
    expect(check()).toHaveProperty("disabled", true);
    fireEvent.click(check());
    expect(answers).toHaveLength(0);
    await act(async () =>
      held.resolve(await runImport("b.xml", new Uint8Array(), new AbortController().signal)),
    );
    expect(check()).toHaveProperty("disabled", false);
  });
});
