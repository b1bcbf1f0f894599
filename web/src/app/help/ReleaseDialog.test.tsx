// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { createRef } from "react";
import { ReleaseDialog, type ReleaseDialogHandle } from "./ReleaseDialog";
import type { UpdatePanelProps } from "./update-panel";

beforeAll(() => {
  // jsdom has no modal dialogs; these stand-ins only track the open flag.
  HTMLDialogElement.prototype.showModal = function (this: HTMLDialogElement) {
    this.open = true;
  };
  HTMLDialogElement.prototype.close = function (this: HTMLDialogElement) {
    this.open = false;
  };
});

afterEach(cleanup);

const seen: Omit<UpdatePanelProps, "children">[] = [];
function FakePanel({ children, ...inputs }: UpdatePanelProps) {
  seen.push(inputs);
  return children({
    state: "available",
    barButton: (
      <button type="button" onClick={inputs.openUpdates}>
        Update 0.1.4 verfügbar
      </button>
    ),
    view: <section className="update-panel">Panel</section>,
  });
}

const bar = () => screen.getByRole("navigation", { name: "Version und Nutzungsbedingungen" });
const dialog = () => document.querySelector("dialog") as HTMLDialogElement;
const switchButtons = () =>
  within(screen.getByRole("group", { hidden: true, name: "Informationen" }))
    .getAllByRole("button", { hidden: true })
    .map((b) => [b.textContent, b.getAttribute("aria-pressed")]);

describe("ReleaseDialog", () => {
  it("outside the desktop shell leaves the update panel out", () => {
    render(
      <ReleaseDialog openInvoices={0} busy={false} desktopShell={false} updatePanel={FakePanel} />,
    );
    expect(bar().getAttribute("data-update-state")).toBe("initializing");
    expect(
      within(bar())
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual([" Was ist neu?", "Nutzungsbedingungen"]);
    expect(switchButtons()).toEqual([
      ["Änderungsverlauf", "true"],
      ["Nutzungsbedingungen", "false"],
    ]);
  });

  it("inside the desktop shell plugs the panel into bar, switch and view", () => {
    seen.length = 0;
    render(<ReleaseDialog openInvoices={3} busy desktopShell updatePanel={FakePanel} />);
    expect(seen.at(-1)).toMatchObject({ openInvoices: 3, busy: true });
    expect(bar().getAttribute("data-update-state")).toBe("available");
    fireEvent.click(within(bar()).getByText("Update 0.1.4 verfügbar"));
    expect(dialog().open).toBe(true);
    expect(dialog().querySelector("h2")?.textContent).toBe("App aktualisieren");
    expect(dialog().querySelector(".update-panel")).not.toBeNull();
    expect(switchButtons()).toEqual([
      ["Änderungsverlauf", "false"],
      ["Nutzungsbedingungen", "false"],
      ["Updates", "true"],
    ]);
  });

  it("open sets the view first, also on a dialog that is open already", () => {
    const ref = createRef<ReleaseDialogHandle>();
    render(<ReleaseDialog ref={ref} openInvoices={0} busy={false} desktopShell={false} />);
    act(() => ref.current?.open("terms"));
    expect(dialog().open).toBe(true);
    expect(dialog().querySelector("h2")?.textContent).toBe("Nutzungsbedingungen");
    expect(dialog().querySelector(".terms-content")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { hidden: true, name: "Änderungsverlauf" }));
    expect(dialog().querySelector("h2")?.textContent).toBe("Was ist neu?");
    act(() => ref.current?.open("terms"));
    expect(dialog().querySelector("h2")?.textContent).toBe("Nutzungsbedingungen");
  });

  it("lists the releases newest first with German dates", () => {
    render(<ReleaseDialog openInvoices={0} busy={false} desktopShell={false} />);
    const dates = [...dialog().querySelectorAll(".release-history article > small")].map(
      (s) => s.textContent,
    );
    expect(dates[0]).toBe("22.11.2026 · v0.1.3");
    expect(dates.at(-1)).toBe("14.11.2026 · v0.1.0-dev.1");
    expect(dates).toHaveLength(6);
  });

  it("shows the terms' provider line, date and imprint link", () => {
    const ref = createRef<ReleaseDialogHandle>();
    render(<ReleaseDialog ref={ref} openInvoices={0} busy={false} desktopShell={false} />);
    act(() => ref.current?.open("terms"));
    const terms = dialog().querySelector(".terms-content") as HTMLElement;
    expect(terms.querySelector("p")?.textContent).toMatch(/Stand: 22\.11\.2026$/);
    expect(terms.querySelectorAll("section")).toHaveLength(8);
    const link = within(terms).getByRole("link", { hidden: true, name: "Vollständiges Impressum" });
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toContain("noreferrer");
  });
});
