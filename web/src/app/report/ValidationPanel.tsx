import { FileDown, RefreshCw } from "lucide-react";
import type { ImportedDocument, Finding, Report, Severity, Step } from "../../engine/shared";
import { StatusBadge } from "../display";
import { downloadFile } from "../exports";
import { OFFICIAL_REPORT_FILE, XML_MIME } from "../exports/files";

export const severityLabels: Readonly<Record<Severity, string>> = Object.freeze({
  error: "Fehler",
  warning: "Warnung",
  information: "Information",
});

/** Anything but an error or a warning reads as information. */
export function severityLabel(severity: string): string {
  return severity === "error" || severity === "warning"
    ? severityLabels[severity]
    : severityLabels.information;
}

const two = (value: number) => String(value).padStart(2, "0");

/** The check time in the user's time zone: 5.1.2026, 09:03:05. */
export function formatCheckTime(iso: string): string {
  const time = new Date(iso);
  if (Number.isNaN(time.getTime())) return iso;
  const date = `${time.getDate()}.${time.getMonth() + 1}.${time.getFullYear()}`;
  return `${date}, ${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}`;
}

// Each report object gets its own keys, so a replaced report opens its errors afresh
// while the user's open and closed findings survive re-renders of the same report.
const reportIds = new WeakMap<Report, number>();
let nextReportId = 0;
function reportId(report: Report): number {
  let id = reportIds.get(report);
  if (id === undefined) {
    id = nextReportId++;
    reportIds.set(report, id);
  }
  return id;
}

function StepCard({ step }: { step: Step }) {
  return (
    <article className="check-card">
      <div>
        <strong>{step.label}</strong>
        <StatusBadge status={step.status} />
      </div>
      {step.detail !== undefined && <p>{step.detail}</p>}
      {step.validator !== undefined && (
        <small>
          {step.validator} {step.version} {step.ruleset !== undefined && `· ${step.ruleset}`}
        </small>
      )}
    </article>
  );
}

function FindingDetails({ finding }: { finding: Finding }) {
  return (
    <details className={`finding ${finding.severity}`} open={finding.severity === "error"}>
      <summary>
        <span className="severity">{severityLabel(finding.severity)}</span>
        <strong>{finding.id}</strong> {finding.explanation}
      </summary>
      <p>{finding.description}</p>
      {finding.field !== undefined && <p>Feld: {finding.field}</p>}
      {finding.location !== undefined && <pre>{finding.location}</pre>}
      {finding.solution !== undefined && (
        <p>
          <strong>Mögliche Lösung:</strong> {finding.solution}
        </p>
      )}
    </details>
  );
}

/** One document's check report: status, the eight steps and every finding. */
export function ValidationPanel({ item }: { item: Pick<ImportedDocument, "report"> }) {
  const { report } = item;
  const id = reportId(report);
  const { officialReport } = report;
  return (
    <section className="validation">
      <div className="section-heading">
        <div>
          <h2>Prüfergebnis</h2>
          <p className="muted">
            {formatCheckTime(report.checkedAt)} ·{" "}
            {report.complete
              ? "Erforderliche Prüfschritte ausgeführt"
              : "Normprüfung nicht vollständig"}
          </p>
        </div>
        <StatusBadge status={report.status} />
      </div>
      {!report.complete && (
        <p className="notice">
          Wesentliche Normprüfungen fehlen. Eine lesbare Rechnung oder eine bestandene
          Plausibilitätsprüfung bestätigt keine Normkonformität.
        </p>
      )}
      <div className="check-grid">
        {report.steps.map((step) => (
          <StepCard key={step.id} step={step} />
        ))}
      </div>
      <h3>Meldungen ({report.messages.length})</h3>
      {report.messages.map((finding, index) => (
        <FindingDetails key={`${id}-${index}`} finding={finding} />
      ))}
      {report.messages.length === 0 && (
        <p>Keine Meldungen aus den tatsächlich ausgeführten Prüfungen.</p>
      )}
      {officialReport !== undefined && (
        <button
          type="button"
          onClick={() => downloadFile(OFFICIAL_REPORT_FILE, officialReport, XML_MIME)}
        >
          <FileDown aria-hidden="true" /> Original-Prüfbericht
        </button>
      )}
      <p className="muted">
        Technische Prüfungen ersetzen keine steuerliche oder rechtliche Freigabe. Eine gültige
        IBAN-Prüfziffer bestätigt weder die Existenz noch den Inhaber eines Bankkontos.
      </p>
    </section>
  );
}

export interface ValidationTabProps {
  item: Pick<ImportedDocument, "report">;
  /** An import runs, or the shell's busy flag is set (validation or PDF rendering). */
  busy: boolean;
  /** The norm validation of every document with an invoice; without it nothing can run. */
  validateAll?: () => void;
}

/** The body of the validation tab: the report, then the button that validates all documents. */
export function ValidationTab({ item, busy, validateAll }: ValidationTabProps) {
  return (
    <>
      <ValidationPanel item={item} />
      <button type="button" disabled={busy || validateAll === undefined} onClick={validateAll}>
        <RefreshCw aria-hidden="true" /> Alle Rechnungen mit Normvalidator prüfen
      </button>
    </>
  );
}
