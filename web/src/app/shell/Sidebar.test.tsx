// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render } from "@testing-library/react";
import type { ImportedDocument } from "../../engine/shared";
import { sessionDocument } from "./fixtures";
import { Sidebar, type SidebarProps } from "./Sidebar";
import { defaultListSettings } from "./visibleDocuments";

// Every list entry draws one file icon, and nothing else in the sidebar does.
const drawnEntries = vi.hoisted(() => ({ count: 0 }));
vi.mock("lucide-react", async (original) => {
  const icons = await original<typeof import("lucide-react")>();
  return {
    ...icons,
    FileText: (props: Record<string, unknown>) => {
      drawnEntries.count += 1;
      return <icons.FileText {...props} />;
    },
  };
});

afterEach(cleanup);

const stable = {
  settings: defaultListSettings,
  setSettings: () => {},
  filtersOpen: false,
  toggleFilters: () => {},
  importing: true,
  working: false,
  openFiles: () => {},
  select: () => {},
  close: () => {},
  closeAll: () => {},
};

function props(documents: ImportedDocument[], selectedKey: string): SidebarProps {
  return { ...stable, documents, visible: documents, selectedKey };
}

describe("the session list", () => {
  it("draws only the new entry and the two whose selection changed when a document is appended", () => {
    const documents = Array.from({ length: 30 }, (_, index) =>
      sessionDocument({ key: `d${index}` }),
    );
    const view = render(<Sidebar {...props(documents, "d29")} />);
    expect(drawnEntries.count).toBe(30);

    drawnEntries.count = 0;
    const appended = [...documents, sessionDocument({ key: "d30" })];
    view.rerender(<Sidebar {...props(appended, "d30")} />);
    expect(drawnEntries.count).toBe(2);
    expect(view.container.querySelectorAll(".invoice-list-item")).toHaveLength(31);
    expect(view.container.querySelector(".invoice-list-item.active")?.textContent).toContain(
      "d30.xml",
    );
  });
});
