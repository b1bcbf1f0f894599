import type { ImportedDocument } from "../../engine/shared";

const ENTITIES: Readonly<Record<string, string>> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

/** Text safe to put into HTML content and attribute values; absent values give "". */
export function escapeHtml(value: unknown): string {
  if (value === undefined || value === null) return "";
  return String(value).replace(/[&<>"']/g, (char) => ENTITIES[char] ?? char);
}

// The page runs no script and loads nothing: it is opened from a download folder.
const POLICY =
  "default-src 'none'; style-src 'unsafe-inline'; img-src 'none'; base-uri 'none'; form-action 'none'";

const STYLE = [
  "body{font:15px system-ui;max-width:1000px;margin:40px auto;padding:20px;color:#172f40}",
  "table{border-collapse:collapse;width:100%;margin:20px 0}",
  "th,td{padding:10px;border:1px solid #ccc;text-align:left;vertical-align:top}",
  "pre{white-space:pre-wrap;overflow-wrap:anywhere}",
  "h1{color:#04649f}",
  "@media print{body{margin:0}tr{break-inside:avoid}}",
].join("");

/** The check report of a document as one self-contained HTML page. */
export function reportHtml(document: ImportedDocument): string {
  const { report } = document;
  const e = escapeHtml;
  const steps = report.steps
    .map(
      (step) =>
        `<tr><td>${e(step.label)}</td><td>${e(step.status)}<br>${e(step.detail)}</td>` +
        `<td>${e(step.validator)} ${e(step.version)}<br>${e(step.ruleset)}</td></tr>`,
    )
    .join("");
  const findings =
    report.messages.length === 0
      ? "<p>Keine Meldungen aus den ausgeführten Schritten.</p>"
      : report.messages
          .map(
            (finding) =>
              `<article><h3>${e(finding.severity)} · ${e(finding.id)}</h3>` +
              `<p>${e(finding.explanation)}</p><pre>${e(finding.description)}</pre>` +
              `<p>Feld: ${e(finding.field)}<br>XML-Fundstelle: ${e(finding.location)}<br>` +
              `Lösung: ${e(finding.solution)}</p></article>`,
          )
          .join("");
  const completeness = report.complete
    ? "Alle erforderlichen Schritte ausgeführt"
    : "Wesentliche Normprüfungen fehlen";
  return (
    `<!doctype html><html lang="de"><head><meta charset="utf-8">` +
    `<meta name="viewport" content="width=device-width">` +
    `<meta http-equiv="Content-Security-Policy" content="${e(POLICY)}">` +
    `<title>VKZ Prüfbericht</title><style>${STYLE}</style></head><body>` +
    `<h1>Ravelin · Prüfbericht</h1>` +
    `<p>Datei: ${e(document.filename)}<br>Rechnung: ${e(document.invoice?.id)}<br>` +
    `Prüfdatum: ${e(report.checkedAt)}</p>` +
    `<p>Status: <strong>${e(report.status)}</strong> · Vollständigkeit: ${completeness}</p>` +
    `<p>Technische Prüfungen ersetzen keine steuerliche oder rechtliche Freigabe.</p>` +
    `<table><thead><tr><th>Prüfschritt</th><th>Status</th>` +
    `<th>Validator / Version / Regelwerk</th></tr></thead><tbody>${steps}</tbody></table>` +
    `<h2>Meldungen</h2>${findings}</body></html>`
  );
}
