// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TOAST_MILLISECONDS, useToast } from "./toast";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function advance(milliseconds: number) {
  act(() => vi.advanceTimersByTime(milliseconds));
}

describe("toast", () => {
  it("clears a text 9 seconds after it was set", () => {
    const { result } = renderHook(() => useToast());
    act(() => result.current.show("Eins"));
    advance(TOAST_MILLISECONDS - 1);
    expect(result.current.text).toBe("Eins");
    advance(1);
    expect(result.current.text).toBe("");
  });

  it("does not extend the period when the same text is set again", () => {
    const { result } = renderHook(() => useToast());
    act(() => result.current.show("Gleich"));
    advance(5000);
    act(() => result.current.show("Gleich"));
    advance(4000);
    expect(result.current.text).toBe("");
  });

  it("starts a new period for a different text, which replaces the old one", () => {
    const { result } = renderHook(() => useToast());
    act(() => result.current.show("Alt"));
    advance(5000);
    act(() => result.current.show("Neu"));
    expect(result.current.text).toBe("Neu");
    advance(8999);
    expect(result.current.text).toBe("Neu");
    advance(1);
    expect(result.current.text).toBe("");
  });

  it("a different text set in the same update starts a new period, even when the first text returns", () => {
    const { result } = renderHook(() => useToast());
    act(() => result.current.show("Erste"));
    advance(5000);
    act(() => {
      result.current.show("Zweite");
      result.current.show("Erste");
    });
    advance(8999);
    expect(result.current.text).toBe("Erste");
    advance(1);
    expect(result.current.text).toBe("");
  });

  it("clears at once on close, and the same text later runs its own period", () => {
    const { result } = renderHook(() => useToast());
    act(() => result.current.show("Text"));
    advance(3000);
    act(() => result.current.clear());
    expect(result.current.text).toBe("");
    act(() => result.current.show("Text"));
    advance(8000);
    expect(result.current.text).toBe("Text");
    advance(1000);
    expect(result.current.text).toBe("");
  });
});
