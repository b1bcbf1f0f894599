/**
 * German display formats. Amounts are formatted from their decimal text digit by
 * digit: a floating-point number would change values such as 0.1 or long fractions.
 * Only the currency sign and its placement come from the locale data.
 */

const LOCALE = "de-DE";
const MISSING = "–";
const MAX_FRACTION_DIGITS = 20;
const DECIMAL_FORM = /^([+-]?)(\d*)(?:\.(\d*))?$/;
const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

interface CurrencyPattern {
  minimumFractionDigits: number;
  /** The locale's parts around the number, for a positive and a negative value. */
  positive: { before: string; after: string };
  negative: { before: string; after: string };
}

const patterns = new Map<string, CurrencyPattern | null>();

function surroundings(parts: Intl.NumberFormatPart[]): { before: string; after: string } {
  const numeric = new Set(["integer", "group", "decimal", "fraction"]);
  const first = parts.findIndex((part) => numeric.has(part.type));
  let last = first;
  for (let i = first; i < parts.length && numeric.has(parts[i]!.type); i++) last = i;
  const text = (slice: Intl.NumberFormatPart[]) => slice.map((part) => part.value).join("");
  return { before: text(parts.slice(0, first)), after: text(parts.slice(last + 1)) };
}

/** The locale pattern of a currency code, or null when the formatter refuses the code. */
function currencyPattern(code: string): CurrencyPattern | null {
  const cached = patterns.get(code);
  if (cached !== undefined) return cached;
  let pattern: CurrencyPattern | null;
  try {
    const format = new Intl.NumberFormat(LOCALE, { style: "currency", currency: code });
    pattern = {
      minimumFractionDigits: format.resolvedOptions().minimumFractionDigits ?? 2,
      positive: surroundings(format.formatToParts(1)),
      negative: surroundings(format.formatToParts(-1)),
    };
  } catch {
    pattern = null;
  }
  patterns.set(code, pattern);
  return pattern;
}

/** Adds one unit in the last place of a digit string; "999" becomes "1000". */
function incrementDigits(digits: string): string {
  const out = digits.split("");
  let i = out.length - 1;
  while (i >= 0) {
    if (out[i] !== "9") {
      out[i] = String(Number(out[i]) + 1);
      return out.join("");
    }
    out[i] = "0";
    i--;
  }
  return "1" + out.join("");
}

function groupThousands(integer: string): string {
  const head = integer.length % 3;
  const groups: string[] = head > 0 ? [integer.slice(0, head)] : [];
  for (let i = head; i < integer.length; i += 3) groups.push(integer.slice(i, i + 3));
  return groups.join(".");
}

/** The German number text of a decimal: grouped integer, comma, trimmed fraction. */
function germanNumber(integer: string, fraction: string, minimumFractionDigits: number): string {
  if (fraction.length > MAX_FRACTION_DIGITS) {
    // Half away from zero on the magnitude; the sign is applied by the caller.
    const roundUp = fraction.charCodeAt(MAX_FRACTION_DIGITS) >= 53; // "5"
    fraction = fraction.slice(0, MAX_FRACTION_DIGITS);
    if (roundUp) {
      const bumped = incrementDigits(integer + fraction);
      integer = bumped.slice(0, bumped.length - MAX_FRACTION_DIGITS);
      fraction = bumped.slice(bumped.length - MAX_FRACTION_DIGITS);
    }
  }
  fraction = fraction.replace(/0+$/, "");
  if (fraction.length < minimumFractionDigits) {
    fraction = fraction.padEnd(minimumFractionDigits, "0");
  }
  integer = integer.replace(/^0+/, "") || "0";
  const grouped = groupThousands(integer);
  return fraction.length > 0 ? `${grouped},${fraction}` : grouped;
}

/**
 * An amount in German currency format: 1234.5 in EUR reads "1.234,50 €". No value
 * gives "–"; a code the formatter refuses gives the stored value, a blank and the code.
 */
export function formatCurrency(value?: string, currency = "EUR"): string {
  if (value === undefined || value === "") return MISSING;
  const pattern = currencyPattern(currency);
  const match = DECIMAL_FORM.exec(value);
  if (pattern === null || match === null || (match[2] === "" && !match[3])) {
    return `${value} ${currency}`;
  }
  const [, sign, integer = "", fraction = ""] = match;
  const number = germanNumber(integer, fraction, pattern.minimumFractionDigits);
  const around = sign === "-" ? pattern.negative : pattern.positive;
  return `${around.before}${number}${around.after}`;
}

/** 2024-01-15 reads 15.01.2024; only the shape is tested. No value gives "–". */
export function formatDate(value?: string): string {
  if (value === undefined || value === "") return MISSING;
  const match = ISO_DATE.exec(value);
  if (match === null) return value;
  return `${match[3]}.${match[2]}.${match[1]}`;
}
