import type { Line } from "./model";

export type LineKind = "normal" | "group" | "detail" | "information" | "unknown";

/** Every line of the tree once, in depth-first pre-order; the entries are the same records. */
export function flattenLines(lines: readonly Line[]): Line[] {
  const result: Line[] = [];
  const visit = (level: readonly Line[]): void => {
    for (const line of level) {
      result.push(line);
      visit(line.children);
    }
  };
  visit(lines);
  return result;
}

/** The kind of a line from its status reason code; the comparison is case-sensitive. */
export function lineKind(line: Line): LineKind {
  switch (line.subtype) {
    case undefined:
      return "normal";
    case "GROUP":
      return "group";
    case "DETAIL":
      return "detail";
    case "INFORMATION":
      return "information";
    default:
      return "unknown";
  }
}
