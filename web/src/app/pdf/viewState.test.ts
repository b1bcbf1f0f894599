import { describe, expect, it } from "vitest";
import type { OpenDocument, ViewAction, ViewState } from "./viewState";
import { initialViewState, viewReducer } from "./viewState";

const bytes = new Uint8Array([1]);
const document = (numPages: number) =>
  ({ proxy: { numPages }, opening: { destroy() {} } }) as unknown as OpenDocument;
const state = (change: Partial<ViewState>): ViewState => ({
  ...initialViewState(bytes),
  loading: false,
  ...change,
});

describe("viewReducer", () => {
  it.each<[string, Partial<ViewState>, ViewAction, Partial<ViewState> | "unchanged"]>([
    [
      "next page starts a drawing",
      { document: document(3), error: "x" },
      { type: "turn", by: 1 },
      { page: 2, loading: true, error: "" },
    ],
    [
      "no page after the last",
      { document: document(3), page: 3 },
      { type: "turn", by: 1 },
      "unchanged",
    ],
    ["no page before the first", { document: document(3) }, { type: "turn", by: -1 }, "unchanged"],
    ["no next page without a document", {}, { type: "turn", by: 1 }, "unchanged"],
    [
      "back without a document draws nothing",
      { page: 3, error: "x" },
      { type: "turn", by: -1 },
      { page: 2, loading: false, error: "x" },
    ],
    [
      "zoom in starts a drawing",
      { document: document(1) },
      { type: "zoom", by: 1 },
      { scaleIndex: 4, loading: true },
    ],
    [
      "no zoom past 200 %",
      { document: document(1), scaleIndex: 7 },
      { type: "zoom", by: 1 },
      "unchanged",
    ],
    [
      "no zoom below 60 %",
      { document: document(1), scaleIndex: 0 },
      { type: "zoom", by: -1 },
      "unchanged",
    ],
    [
      "zoom without a document draws nothing",
      { error: "x" },
      { type: "zoom", by: -1 },
      { scaleIndex: 2, loading: false, error: "x" },
    ],
    [
      "other bytes open from page 1 at the same zoom",
      { document: document(4), page: 4, scaleIndex: 6, error: "x" },
      { type: "open", bytes: new Uint8Array([2]) },
      { document: null, page: 1, scaleIndex: 6, error: "", loading: true },
    ],
    [
      "a closed document keeps its page",
      { document: document(4), page: 2, loading: true },
      { type: "closed", error: "y" },
      { document: null, page: 2, loading: false, error: "y" },
    ],
  ])("%s", (_case, before, action, after) => {
    const from = state(before);
    const to = viewReducer(from, action);
    if (after === "unchanged") expect(to).toBe(from);
    else expect(to).toMatchObject(after);
  });
});
