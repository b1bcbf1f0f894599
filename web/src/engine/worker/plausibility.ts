import Decimal from "decimal.js";
import { isValidIban } from "./iban";
import {
  flattenLines,
  lineKind,
  gradeReport,
  modelPath,
  type Finding,
  type Invoice,
  type Line,
  type Report,
  type Severity,
} from "../shared";

/** A context of its own, so no other module's decimal settings can change these results. */
const Dec = Decimal.clone({ precision: 120, rounding: Decimal.ROUND_HALF_UP });
type Dec = InstanceType<typeof Dec>;

const SOLUTION =
  "Bitte die Angaben mit dem Rechnungssteller klären und die Originalrechnung korrigieren lassen.";

/** The model leaves empty values out; an empty text counts as absent all the same. */
function present(value: string | undefined): value is string {
  return value !== undefined && value !== "";
}

function dec(value: string | undefined): Dec {
  return present(value) ? new Dec(value) : new Dec(0);
}

function sum(values: readonly (string | undefined)[]): Dec {
  return values.reduce<Dec>((total, value) => total.plus(dec(value)), new Dec(0));
}

/** True when a declared amount is given and differs from the computed one at cent precision. */
function compareAmounts(computed: Dec, declared: string | undefined): boolean {
  if (!present(declared)) return false;
  const cents = (value: Dec): Dec => value.toDecimalPlaces(2, Decimal.ROUND_HALF_UP);
  return !cents(computed).equals(cents(new Dec(declared)));
}

export function makeFinding(
  id: string,
  description: string,
  field: string,
  severity: Severity = "error",
): Finding {
  return {
    id,
    severity,
    type: "Plausibilität",
    description,
    explanation: description,
    field,
    solution: SOLUTION,
    step: "plausibility",
  };
}

const DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/** A real Gregorian day written as YYYY-MM-DD, years 0000 to 9999. */
export function isValidDate(text: string): boolean {
  const match = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec(text);
  if (!match) return false;
  const [year, month, day] = [match[1], match[2], match[3]].map(Number) as [number, number, number];
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  const last = month === 2 && leap ? 29 : DAYS_IN_MONTH[month - 1];
  return last !== undefined && day >= 1 && day <= last;
}

const REQUIRED_HEADER = [
  ["id", "Rechnungsnummer"],
  ["issueDate", "Rechnungsdatum"],
  ["currency", "Währung"],
  ["seller.name", "Name des Rechnungsstellers"],
  ["buyer.name", "Name des Empfängers"],
] as const;

const DATE_KEYS = ["issueDate", "dueDate", "deliveryDate", "periodStart", "periodEnd"] as const;

const REDUCED_PROFILES: ReadonlySet<string | undefined> = new Set(["MINIMUM", "BASIC WL"]);

/** Parent links a chain may have; the next one is reported as too deep. */
const MAX_PARENT_LINKS = 64;

function headerValue(
  invoice: Invoice,
  key: (typeof REQUIRED_HEADER)[number][0],
): string | undefined {
  switch (key) {
    case "seller.name":
      return invoice.seller.name;
    case "buyer.name":
      return invoice.buyer.name;
    default:
      return invoice[key];
  }
}

function normalizeProfile(profile: string): string {
  const normalized = profile.toUpperCase().replace(/[\s_-]/gu, "");
  // The XMP conformance level of an XRechnung is "XRECHNUNG", without "CIUS".
  return normalized === "XRECHNUNGCIUS" ? "XRECHNUNG" : normalized;
}

function group<K>(lines: readonly Line[], key: (line: Line) => K | undefined): Map<K, Line[]> {
  const index = new Map<K, Line[]>();
  for (const line of lines) {
    const value = key(line);
    if (value === undefined) continue;
    const bucket = index.get(value);
    if (bucket) bucket.push(line);
    else index.set(value, [line]);
  }
  return index;
}

function lineSumFinding(invoice: Invoice, all: readonly Line[]): Finding | undefined {
  const hasSubtypes = all.some((line) => line.subtype !== undefined);
  const summed = hasSubtypes
    ? all.filter((line) => ["normal", "detail"].includes(lineKind(line)))
    : invoice.lines;
  const runs =
    summed.length > 0 &&
    !all.some((line) => lineKind(line) === "unknown") &&
    (hasSubtypes || !invoice.lines.some((line) => line.children.length > 0)) &&
    summed.every((line) => present(line.net));
  if (!runs || !compareAmounts(sum(summed.map((line) => line.net)), invoice.totals.lines)) {
    return undefined;
  }
  return makeFinding(
    "VKZ-LINE-SUM",
    "Summe der Positionsbeträge stimmt nicht mit der Positionsnettosumme überein.",
    "totals.lines",
  );
}

type ParentProblem =
  | "Zyklischer oder zu tiefer Positionsverweis."
  | "Übergeordnete Position fehlt oder ist nicht eindeutig.";

function parentProblem(line: Line, byId: ReadonlyMap<string, Line[]>): ParentProblem | undefined {
  const visited = new Set<string>();
  let current = line.parentId ?? "";
  while (current !== "") {
    if (current === line.id || visited.has(current) || visited.size >= MAX_PARENT_LINKS) {
      return "Zyklischer oder zu tiefer Positionsverweis.";
    }
    visited.add(current);
    const parents = byId.get(current);
    const parent = parents?.length === 1 ? parents[0] : undefined;
    if (!parent) return "Übergeordnete Position fehlt oder ist nicht eindeutig.";
    current = parent.parentId ?? "";
  }
  return undefined;
}

/** The rounded sum of a group's direct group and detail children; undefined when not checkable. */
function groupSubtotal(id: string, byParent: ReadonlyMap<string, Line[]>): Dec | undefined {
  const children = (byParent.get(id) ?? []).filter((child) =>
    ["group", "detail"].includes(lineKind(child)),
  );
  if (children.length === 0 || !children.every((child) => present(child.net))) return undefined;
  return sum(children.map((child) => child.net)).toDecimalPlaces(2, Decimal.ROUND_HALF_CEIL);
}

function lineFindings(all: readonly Line[]): Finding[] {
  const findings: Finding[] = [];
  const byId = group(all, (line) => (present(line.id) ? line.id : undefined));
  const byParent = group(all, (line) => (present(line.parentId) ? line.parentId : undefined));
  // Groups may share an id; their subtotal is computed once per id.
  const subtotals = new Map<string, Dec | undefined>();

  all.forEach((line, index) => {
    const field = (key: string): string => modelPath("lines", index, key);
    const kind = lineKind(line);
    if (kind === "unknown") {
      findings.push(
        makeFinding(
          "VKZ-LINE-TYPE",
          "Unbekannte Positionsart; Originalangaben bleiben erhalten.",
          field("subtype"),
          "warning",
        ),
      );
    }
    if (present(line.parentId)) {
      const problem = parentProblem(line, byId);
      if (problem) findings.push(makeFinding("VKZ-LINE-PARENT", problem, field("parentId")));
    }
    if (kind === "group" && present(line.net) && present(line.id)) {
      if (!subtotals.has(line.id)) subtotals.set(line.id, groupSubtotal(line.id, byParent));
      const subtotal = subtotals.get(line.id);
      if (subtotal && compareAmounts(subtotal, line.net)) {
        findings.push(
          makeFinding(
            "VKZ-GROUP-SUM",
            "Zwischensumme stimmt nicht mit den unmittelbar untergeordneten Positionen überein.",
            field("net"),
          ),
        );
      }
    }
    if (kind !== "normal" && kind !== "detail") return;
    if (!present(line.name)) {
      findings.push(
        makeFinding("VKZ-LINE-NAME", "Positionsbezeichnung fehlt.", field("name"), "warning"),
      );
    }
    if (!present(line.quantity) || !present(line.price) || !present(line.net)) return;
    const base = present(line.baseQuantity) ? new Dec(line.baseQuantity) : new Dec(1);
    if (base.isZero()) {
      findings.push(
        makeFinding("VKZ-BASE", "Preisbasismenge darf nicht null sein.", field("baseQuantity")),
      );
      return;
    }
    const computed = line.adjustments.reduce<Dec>(
      (total, adjustment) =>
        adjustment.charge
          ? total.plus(dec(adjustment.amount))
          : total.minus(dec(adjustment.amount)),
      new Dec(line.quantity).times(line.price).dividedBy(base),
    );
    if (compareAmounts(computed, line.net)) {
      findings.push(
        makeFinding(
          "VKZ-LINE-NET",
          "Positionsnettobetrag stimmt nicht mit Menge, Preisbasis, Preis und Zu-/Abschlägen überein.",
          field("net"),
        ),
      );
    }
  });
  return findings;
}

/** The local rules over one invoice, as findings in evaluation order. */
export function checkPlausibility(invoice: Invoice): Finding[] {
  const findings: Finding[] = [];
  const add = (id: string, description: string, field: string, severity?: Severity): void => {
    findings.push(makeFinding(id, description, field, severity));
  };
  const { totals, hybrid } = invoice;

  for (const [key, label] of REQUIRED_HEADER) {
    if (!present(headerValue(invoice, key))) add("VKZ-REQUIRED", `${label} fehlt.`, key);
  }
  if (present(invoice.currency) && !/^[A-Z]{3}$/.test(invoice.currency)) {
    add("VKZ-CURRENCY", "Die Währung muss als dreistelliger ISO-Code angegeben sein.", "currency");
  }
  for (const key of DATE_KEYS) {
    const value = invoice[key];
    if (present(value) && !isValidDate(value)) {
      add("VKZ-DATE", "Ungültiges Datumsformat oder unmögliches Kalenderdatum.", key);
    }
  }
  const { issueDate, dueDate, periodStart, periodEnd } = invoice;
  if (
    present(issueDate) &&
    present(dueDate) &&
    isValidDate(issueDate) &&
    isValidDate(dueDate) &&
    dueDate < issueDate
  ) {
    add("VKZ-DUE", "Fälligkeit liegt vor dem Rechnungsdatum.", "dueDate", "warning");
  }
  if (present(periodStart) && present(periodEnd) && periodEnd < periodStart) {
    add("VKZ-PERIOD", "Das Ende des Leistungszeitraums liegt vor dem Beginn.", "periodEnd");
  }
  if (
    present(hybrid?.declaredProfile) &&
    present(invoice.profile) &&
    normalizeProfile(hybrid.declaredProfile) !== normalizeProfile(invoice.profile)
  ) {
    add(
      "VKZ-PDF-PROFILE",
      "Die Profilangabe in den PDF-XMP-Metadaten weicht von der erkannten XML-Profilkennung ab.",
      "hybrid.declaredProfile",
      "warning",
    );
  }
  if (
    present(hybrid?.documentFilename) &&
    present(hybrid.xmlFilename) &&
    hybrid.documentFilename !== hybrid.xmlFilename
  ) {
    add(
      "VKZ-PDF-XML-REFERENCE",
      "Die in PDF-XMP genannte XML-Datei stimmt nicht mit der gelesenen Anlage überein.",
      "hybrid.documentFilename",
      "warning",
    );
  }
  const reduced = REDUCED_PROFILES.has(invoice.profile);
  if (invoice.lines.length === 0 && !reduced) {
    add("VKZ-LINES", "Keine Rechnungspositionen vorhanden.", "lines");
  }
  if (reduced) {
    add(
      "VKZ-PROFILE",
      "Dieses Profil enthält weniger Daten als eine vollständige EN-16931-Rechnung.",
      "profile",
      "information",
    );
  }
  invoice.payments.forEach((payment, index) => {
    if (present(payment.iban) && !isValidIban(payment.iban)) {
      add(
        "VKZ-IBAN",
        "Die IBAN hat kein unterstütztes Länderformat oder eine ungültige Prüfziffer.",
        modelPath("payments", index, "iban"),
        "warning",
      );
    }
  });
  if (!present(totals.due)) add("VKZ-REQUIRED", "Offener Zahlbetrag fehlt.", "totals.due");

  const all = flattenLines(invoice.lines);
  const lineSum = lineSumFinding(invoice, all);
  if (lineSum) findings.push(lineSum);

  if (
    present(totals.lines) &&
    compareAmounts(
      dec(totals.lines).minus(dec(totals.allowances)).plus(dec(totals.charges)),
      totals.net,
    )
  ) {
    add(
      "VKZ-NET",
      "Nettosumme stimmt nicht mit Positionen, Nachlässen und Zuschlägen überein.",
      "totals.net",
    );
  }
  if (
    present(totals.net) &&
    present(totals.tax) &&
    compareAmounts(dec(totals.net).plus(dec(totals.tax)), totals.gross)
  ) {
    add(
      "VKZ-GROSS",
      "Bruttosumme stimmt nicht mit Nettosumme und Umsatzsteuer überein.",
      "totals.gross",
    );
  }
  if (
    present(totals.gross) &&
    compareAmounts(
      dec(totals.gross).minus(dec(totals.prepaid)).plus(dec(totals.rounding)),
      totals.due,
    )
  ) {
    add(
      "VKZ-PAYABLE",
      "Offener Zahlbetrag stimmt nicht mit Bruttosumme, Vorauszahlungen und Rundung überein.",
      "totals.due",
    );
  }
  if (
    invoice.taxes.length > 0 &&
    invoice.taxes.every((tax) => present(tax.amount)) &&
    compareAmounts(sum(invoice.taxes.map((tax) => tax.amount)), totals.tax)
  ) {
    add(
      "VKZ-TAX-SUM",
      "Umsatzsteuer gesamt stimmt nicht mit den Steueraufschlüsselungen überein.",
      "totals.tax",
    );
  }
  invoice.taxes.forEach((tax, index) => {
    if (
      !present(tax.rate) ||
      !present(tax.basis) ||
      (tax.category !== "S" && tax.category !== "Z")
    ) {
      return;
    }
    if (compareAmounts(new Dec(tax.basis).times(tax.rate).dividedBy(100), tax.amount)) {
      add(
        "VKZ-TAX",
        "Steuerbetrag weicht von Bemessungsgrundlage × Steuersatz ab.",
        modelPath("taxes", index, "amount"),
      );
    }
  });

  findings.push(...lineFindings(all));
  return findings;
}

/** Builds and grades the report of a document with the local checks: an invoice or an error text. */
export function initialReport(invoice?: Invoice, error?: string, isPdf = false): Report {
  return gradeReport(invoice ? checkPlausibility(invoice) : [], invoice, error, isPdf);
}
