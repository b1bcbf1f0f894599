import { describe, expect, it } from "vitest";
import { line } from "./fixtures";
import { lineIndex, lineIndent, lineRows, referenceDepth } from "./lineRows";
import { lineKindLabel, statusLabels } from "./labels";

describe("reference depth", () => {
  it("counts a self-reference once and stops", () => {
    const self = line({ id: "A", parentId: "A" });
    expect(referenceDepth(self, lineIndex([self]))).toBe(1);
  });

  it("caps a chain of ten references at eight levels", () => {
    const lines = Array.from({ length: 11 }, (_, i) =>
      line({ id: `L${i}`, parentId: i > 0 ? `L${i - 1}` : undefined }),
    );
    const rows = lineRows(lines);
    expect(rows[10]!.referenceDepth).toBe(8);
    expect(rows[3]!.referenceDepth).toBe(3);
    expect(lineIndent(rows[10]!)).toBe(16 + 16 * 8);
  });

  it("stops on a cycle and counts a reference to a missing line", () => {
    const a = line({ id: "A", parentId: "B" });
    const b = line({ id: "B", parentId: "A" });
    const orphan = line({ id: "C", parentId: "missing" });
    const byId = lineIndex([a, b, orphan]);
    expect(referenceDepth(a, byId)).toBe(2);
    expect(referenceDepth(orphan, byId)).toBe(1);
  });

  it("uses the last line of a repeated id, sub-lines included", () => {
    const first = line({ id: "P" });
    const parent = line({ id: "X", children: [line({ id: "P", parentId: "Q" })] });
    const child = line({ id: "K", parentId: "P" });
    const byId = lineIndex([first, parent, child]);
    expect(referenceDepth(child, byId)).toBe(2);
    expect(referenceDepth(first, byId)).toBe(0);
  });
});

describe("lineRows", () => {
  it("writes each line followed at once by its children, one level deeper", () => {
    const tree = [
      line({ name: "a", children: [line({ name: "a1", children: [line({ name: "a1x" })] })] }),
      line({ name: "b", children: [line({ name: "b1" }), line({ name: "b2" })] }),
    ];
    expect(lineRows(tree).map((r) => [r.line.name, r.level, r.position])).toEqual([
      ["a", 0, 1],
      ["a1", 1, 1],
      ["a1x", 2, 1],
      ["b", 0, 2],
      ["b1", 1, 1],
      ["b2", 1, 2],
    ]);
  });

  it("indents by nesting level plus reference depth", () => {
    const rows = lineRows([line({ id: "1", children: [line({ id: "2", parentId: "1" })] })]);
    expect(rows.map(lineIndent)).toEqual([16, 48]);
  });
});

describe("labels", () => {
  it.each([
    [undefined, ""],
    ["GROUP", "Zwischensumme (GROUP)"],
    ["DETAIL", "Detailposition (DETAIL)"],
    ["INFORMATION", "Informationsposition (INFORMATION)"],
    ["group", "Positionsart group"],
    ["XYZ", "Positionsart XYZ"],
  ])("line kind of subtype %s reads %j", (subtype, label) => {
    expect(lineKindLabel(line({ subtype }))).toBe(label);
  });

  it("lists the status labels in filter order", () => {
    expect(Object.entries(statusLabels)).toEqual([
      ["passed", "Prüfung bestanden"],
      ["failed", "Fehler gefunden"],
      ["warning", "Warnungen"],
      ["unavailable", "Prüfung unvollständig"],
      ["not-run", "Nicht durchgeführt"],
    ]);
  });
});
