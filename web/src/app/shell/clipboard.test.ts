import { describe, expect, it, vi } from "vitest";
import { copyToClipboard } from "./clipboard";
import { isOpenShortcut } from "./keys";

describe("copyToClipboard", () => {
  it("writes the stored text and reports success", async () => {
    const writeText = vi.fn(async () => undefined);
    const toast = vi.fn();
    await copyToClipboard("1234.50", toast, { writeText });
    expect(writeText).toHaveBeenCalledWith("1234.50");
    expect(toast).toHaveBeenCalledWith("In die Zwischenablage kopiert.");
  });

  it.each([
    ["refuses", { writeText: async () => Promise.reject(new DOMException("denied")) }],
    ["is missing", undefined],
  ])("reports when the clipboard %s", async (_name, clipboard) => {
    const toast = vi.fn();
    await copyToClipboard("x", toast, clipboard);
    expect(toast).toHaveBeenCalledWith(
      "Kopieren nicht verfügbar. Bitte den Wert manuell markieren.",
    );
  });
});

describe("open shortcut", () => {
  it.each([
    [{ ctrlKey: true, metaKey: false, key: "o" }, true],
    [{ ctrlKey: false, metaKey: true, key: "o" }, true],
    [{ ctrlKey: true, metaKey: false, key: "O" }, false],
    [{ ctrlKey: false, metaKey: false, key: "o" }, false],
    [{ ctrlKey: true, metaKey: false, key: "p" }, false],
  ])("%o opens files: %s", (event, opens) => {
    expect(isOpenShortcut(event)).toBe(opens);
  });
});
