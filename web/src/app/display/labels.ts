import { lineKind, type LineKind, type Line, type StepStatus } from "../../engine/shared";

const KIND_LABELS: Readonly<Record<Exclude<LineKind, "unknown">, string>> = Object.freeze({
  normal: "",
  group: "Zwischensumme (GROUP)",
  detail: "Detailposition (DETAIL)",
  information: "Informationsposition (INFORMATION)",
});

/** The label of a line's kind; empty for an ordinary line. */
export function lineKindLabel(line: Line): string {
  const kind = lineKind(line);
  return kind === "unknown" ? `Positionsart ${line.subtype ?? ""}` : KIND_LABELS[kind];
}

/** Labels of the report and step statuses, in the order the status filter lists them. */
export const statusLabels: Readonly<Record<StepStatus, string>> = Object.freeze({
  passed: "Prüfung bestanden",
  failed: "Fehler gefunden",
  warning: "Warnungen",
  unavailable: "Prüfung unvollständig",
  "not-run": "Nicht durchgeführt",
});
