// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HostBridge } from "../../host";
import { savedNotice, useSavedNotices } from "./savedNotice";

afterEach(cleanup);

describe("savedNotice", () => {
  it.each([
    [
      { path: "/home/anna/Downloads/positionen.csv" },
      "Gespeichert: /home/anna/Downloads/positionen.csv",
    ],
    [{ path: null }, "Die Datei konnte nicht gespeichert werden."],
    [{ path: "" }, "Die Datei konnte nicht gespeichert werden."],
    [null, "Die Datei konnte nicht gespeichert werden."],
  ])("words %j", (payload, text) => {
    expect(savedNotice(payload)).toBe(text);
  });
});

function fakeHost(desktop: boolean) {
  let handler: ((event: { payload: unknown }) => void) | undefined;
  const end = vi.fn();
  let ready: () => void = () => undefined;
  const subscribed = new Promise<void>((resolve) => (ready = resolve));
  const host: Pick<HostBridge, "inDesktopShell" | "subscribeHostEvent"> = {
    inDesktopShell: () => desktop,
    subscribeHostEvent: vi.fn(async (_event, h) => {
      handler = h;
      await subscribed;
      return end;
    }),
  };
  return { host, end, ready, send: (payload: unknown) => handler?.({ payload }) };
}

describe("useSavedNotices", () => {
  it("shows where each saved file went while the shell lives, then unsubscribes", async () => {
    const { host, end, ready, send } = fakeHost(true);
    const showToast = vi.fn();
    const view = renderHook(() => useSavedNotices(host, showToast));
    expect(host.subscribeHostEvent).toHaveBeenCalledWith("download-finished", expect.any(Function));
    await act(async () => ready());
    send({ path: "/tmp/a.csv" });
    expect(showToast).toHaveBeenLastCalledWith("Gespeichert: /tmp/a.csv");
    view.unmount();
    expect(end).toHaveBeenCalledTimes(1);
    send({ path: "/tmp/b.csv" });
    expect(showToast).toHaveBeenCalledTimes(1);
  });

  it("ends a subscription given up before it was ready as soon as it is", async () => {
    const { host, end, ready, send } = fakeHost(true);
    const showToast = vi.fn();
    renderHook(() => useSavedNotices(host, showToast)).unmount();
    send({ path: "/tmp/a.csv" });
    await act(async () => ready());
    expect(end).toHaveBeenCalledTimes(1);
    expect(showToast).not.toHaveBeenCalled();
  });

  it("subscribes to nothing in a plain browser", () => {
    const { host } = fakeHost(false);
    renderHook(() => useSavedNotices(host, vi.fn()));
    expect(host.subscribeHostEvent).not.toHaveBeenCalled();
  });
});
