import { CircleCheck, CircleMinus, TriangleExclamationPoint } from "lucide-react";
import type { StepStatus } from "../../engine/shared";
import { statusLabels } from "./labels";

function StatusIcon({ status }: { status: StepStatus }) {
  if (status === "passed") return <CircleCheck aria-hidden="true" />;
  if (status === "failed" || status === "warning")
    return <TriangleExclamationPoint aria-hidden="true" />;
  return <CircleMinus aria-hidden="true" />;
}

/** The status of a report or step as an icon and its label. */
export function StatusBadge({ status }: { status: StepStatus }) {
  return (
    <span className={`badge ${status}`}>
      <StatusIcon status={status} />
      {statusLabels[status]}
    </span>
  );
}
