import { flattenLines, type Line } from "../../engine/shared";

/** Parent references followed at most this far; cycles stop earlier. */
const MAX_REFERENCE_WALK = 64;
/** Indentation levels that parent references may add at most. */
const MAX_REFERENCE_DEPTH = 8;

export interface LineRow {
  line: Line;
  /** Nesting level in the line tree, 0 for top-level lines. */
  level: number;
  /** 1-based position among its siblings. */
  position: number;
  /** Levels added by the chain of parent references, capped. */
  referenceDepth: number;
}

/** Depth of the parent-reference chain of a line, through an index of line ids. */
export function referenceDepth(line: Line, byId: ReadonlyMap<string, Line>): number {
  const seen = new Set<string>();
  let reference = line.parentId;
  while (reference !== undefined && !seen.has(reference) && seen.size < MAX_REFERENCE_WALK) {
    seen.add(reference);
    reference = byId.get(reference)?.parentId;
  }
  return Math.min(seen.size, MAX_REFERENCE_DEPTH);
}

/** Index from line id to line over all lines in pre-order; a repeated id keeps the last. */
export function lineIndex(lines: readonly Line[]): Map<string, Line> {
  const byId = new Map<string, Line>();
  for (const line of flattenLines(lines)) {
    if (line.id !== undefined) byId.set(line.id, line);
  }
  return byId;
}

/** The table rows of a line tree, depth-first: each line followed at once by its children. */
export function lineRows(lines: readonly Line[]): LineRow[] {
  const byId = lineIndex(lines);
  const rows: LineRow[] = [];
  const visit = (level: readonly Line[], depth: number): void => {
    level.forEach((line, index) => {
      rows.push({
        line,
        level: depth,
        position: index + 1,
        referenceDepth: referenceDepth(line, byId),
      });
      visit(line.children, depth + 1);
    });
  };
  visit(lines, 0);
  return rows;
}

/** Left indentation of the name cell in pixels. */
export function lineIndent(row: LineRow): number {
  return 16 + 16 * (row.level + row.referenceDepth);
}
