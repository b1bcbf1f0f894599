// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { downloadBlob, downloadFile, downloadName } from "./download";

describe("downloadName", () => {
  it.each([
    ["notiz.txt", "application/xml", "notiz.txt.xml"],
    ["RECHNUNG.PDF", "application/pdf", "RECHNUNG.PDF"],
    ["xml", "application/xml", "xml"],
    ["bild.JPEG", "image/jpeg", "bild.JPEG"],
    ["bild.png", "image/jpeg", "bild.png.jpg"],
    ["daten.csv", "text/csv;charset=utf-8", "daten.csv"],
    ["daten", " TEXT/CSV ; charset=utf-8", "daten.csv"],
    ["programm.exe", "application/x-msdownload", "programm.exe.bin"],
    ["archiv.bin", "application/octet-stream", "archiv.bin"],
    ["...", "application/xml", "anlage.xml"],
    ["   ", "application/pdf", "anlage.pdf"],
    ["con.xml", "application/xml", "_con.xml"],
    ["R-2024/001-ansicht.pdf", "application/pdf", "001-ansicht.pdf"],
    ["a\\b\\rechnung.xml", "application/xml", "rechnung.xml"],
    ["bericht.html", "text/html", "bericht.html"],
    ["alles.zip", "application/zip", "alles.zip"],
    ["daten.json", "application/json", "daten.json"],
    ["text.txt", "text/plain", "text.txt"],
    ["alt.xml", "text/xml", "alt.xml"],
  ])("%j as %s is offered as %j", (name, mime, expected) => {
    expect(downloadName(name, mime)).toBe(expected);
  });

  it("cuts a long name with a wrong extension to 140 characters with its extension", () => {
    const offered = downloadName(`${"a".repeat(150)}.txt`, "application/pdf");
    expect(offered).toBe(`${"a".repeat(136)}.pdf`);
    expect(offered).toHaveLength(140);
  });

  it("strips dots and blanks left at the cut", () => {
    const name = `${"b".repeat(133)}. .  .txt`;
    expect(downloadName(name, "application/json")).toBe(`${"b".repeat(133)}.json`);
  });
});

describe("downloadFile", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("writes exactly the bytes of the view, not its whole buffer", async () => {
    const buffer = new Uint8Array([1, 2, 3, 4, 5, 6]);
    const blob = downloadBlob(buffer.subarray(2, 4), "application/pdf");
    expect(blob.type).toBe("application/pdf");
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([3, 4]);
  });

  it("stores a text as UTF-8", async () => {
    const blob = downloadBlob("\uFEFFÄ;€", "text/csv;charset=utf-8");
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([
      0xef, 0xbb, 0xbf, 0xc3, 0x84, 0x3b, 0xe2, 0x82, 0xac,
    ]);
  });

  it("clicks a temporary anchor with the offered name and revokes the URL after 30 s", () => {
    vi.useFakeTimers();
    const created: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob);
      return "blob:test/1";
    });
    URL.revokeObjectURL = vi.fn();
    const clicks: { download: string; href: string; attached: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicks.push({ download: this.download, href: this.href, attached: this.isConnected });
    });
    downloadFile("notiz.txt", "x", "application/xml");
    expect(clicks).toEqual([{ download: "notiz.txt.xml", href: "blob:test/1", attached: true }]);
    expect(document.querySelectorAll("a")).toHaveLength(0);
    expect(created[0]!.type).toBe("application/xml");
    vi.advanceTimersByTime(29999);
    expect(URL.revokeObjectURL).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:test/1");
  });
});
