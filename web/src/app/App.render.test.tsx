// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import type { RunImport } from "./intake/intake";
import type { HostBridge } from "../host";
import { sessionDocument } from "./shell/fixtures";

// Counters of work that only the heavy views do: the indentation of each line-table row
// and the pager below the details and the XML view.
const counts = vi.hoisted(() => ({ rows: 0, pagers: 0 }));
vi.mock("./display/lineRows", async (original) => {
  const actual = await original<typeof import("./display/lineRows")>();
  return {
    ...actual,
    lineIndent: (...args: Parameters<typeof actual.lineIndent>) => {
      counts.rows += 1;
      return actual.lineIndent(...args);
    },
  };
});
vi.mock("./display/Pagination", async (original) => {
  const actual = await original<typeof import("./display/Pagination")>();
  return {
    ...actual,
    Pagination: (props: Parameters<typeof actual.Pagination>[0]) => {
      counts.pagers += 1;
      return actual.Pagination(props);
    },
  };
});
vi.mock("./pdf", () => ({ PdfTab: () => null, CompareTab: () => null }));

afterEach(cleanup);

const runImport: RunImport = async (filename) =>
  sessionDocument({ key: filename, filename, invoice: { id: `R-${filename}` } });
const browser: HostBridge = {
  inDesktopShell: () => false,
  invokeCommand: async () => Promise.reject("kein Host"),
  subscribeHostEvent: async () => () => undefined,
};

/** Search keystrokes, the filter panel and the sort order: shell state only. */
function changeShellOnly() {
  const search = screen.getByRole("searchbox", { name: "Rechnungen durchsuchen" });
  for (const value of ["R", "R-", "R-a", ""]) fireEvent.change(search, { target: { value } });
  fireEvent.click(screen.getByRole("button", { name: "Filter" }));
  fireEvent.change(screen.getByRole("combobox", { name: "Rechnungen sortieren" }), {
    target: { value: "supplier" },
  });
}

describe("App renders the heavy views", () => {
  it.each([
    ["Übersicht", "rows"],
    ["Positionen", "rows"],
    ["Rechnungsdetails", "pagers"],
    ["XML", "pagers"],
  ] as const)("of the %s tab only when their inputs change", async (label, counter) => {
    const view = render(<App host={browser} runImport={runImport} />);
    const input = view.container.querySelector<HTMLInputElement>('input[type="file"]')!;
    await act(async () => {
      fireEvent.change(input, { target: { files: [new File(["<x/>"], "a.xml")] } });
    });
    const tabs = screen.getByRole("navigation", { name: "Rechnungsansichten" });
    fireEvent.click(within(tabs).getByRole("button", { name: new RegExp(`^${label}`) }));
    const before = counts[counter];
    expect(before).toBeGreaterThan(0);
    changeShellOnly();
    expect(counts[counter]).toBe(before);
    // Its own input still draws it anew: the compact view, another section.
    if (label === "Übersicht") {
      fireEvent.click(screen.getByRole("checkbox", { name: "Kompakte Ansicht" }));
      fireEvent.click(screen.getByRole("checkbox", { name: "Kompakte Ansicht" }));
      expect(counts.rows).toBeGreaterThan(before);
    }
    if (label === "Rechnungsdetails") {
      fireEvent.change(screen.getByRole("searchbox", { name: "XML-Datenfelder durchsuchen" }), {
        target: { value: "x" },
      });
      expect(counts.pagers).toBeGreaterThan(before);
    }
  });
});
