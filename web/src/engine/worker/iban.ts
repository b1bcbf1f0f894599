/** IBAN length by country code; any other country fails. */
const IBAN_LENGTHS: ReadonlyMap<string, number> = new Map(
  (
    [
      [15, "NO"],
      [16, "BE"],
      [18, "NL DK FI"],
      [19, "SI MK"],
      [20, "AT LU EE LT BA XK"],
      [21, "CH HR LV LI"],
      [22, "DE GB IE BG VA ME RS GE BH CR"],
      [23, "IL AE IQ TL SO OM"],
      [24, "ES SE CZ SK RO AD MD SA PK TN"],
      [25, "PT ST"],
      [26, "IS TR"],
      [27, "FR IT GR MC SM MR BI DJ"],
      [28, "PL HU CY AL AZ LB DO GT SV BY"],
      [29, "UA PS QA BR EG"],
      [30, "JO KW MU"],
      [31, "MT SC"],
      [32, "LC"],
      [33, "RU"],
    ] as const
  ).flatMap(([length, countries]) =>
    countries.split(" ").map((country): [string, number] => [country, length]),
  ),
);

export const IBAN_COUNTRIES: readonly string[] = [...IBAN_LENGTHS.keys()];

/** A well-formed IBAN of a listed country whose MOD 97-10 check gives 1. */
export function isValidIban(text: string): boolean {
  // Only ASCII letters are raised: full Unicode upper-casing would turn "ı" or "ﬁ" into IBAN letters.
  const iban = text.replace(/\s+/gu, "").replace(/[a-z]/g, (letter) => letter.toUpperCase());
  if (!/^[A-Z]{2}[0-9]{2}[A-Z0-9]+$/.test(iban)) return false;
  if (IBAN_LENGTHS.get(iban.slice(0, 2)) !== iban.length) return false;
  const rearranged = iban.slice(4) + iban.slice(0, 4);
  let remainder = 0;
  for (const char of rearranged) {
    const code = char.charCodeAt(0);
    const value = code <= 57 ? String(code - 48) : String(code - 55);
    for (const digit of value) remainder = (remainder * 10 + Number(digit)) % 97;
  }
  return remainder === 1;
}
