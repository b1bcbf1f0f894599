import type { Invoice } from "../../engine/shared";
import type { GlyphCoverage } from "./glyphs";

export const SCRIPT_REFUSED =
  "Für dieses Schriftsystem ist kein geprüfter PDF-Zeichensatz eingebunden. Bitte Originaldatei oder die Browser-Druckansicht verwenden.";

/** Arabic to Tibetan, the CJK blocks, Hangul syllables: never rendered, whatever the font holds. */
const REFUSED_RANGES: readonly (readonly [number, number])[] = [
  [0x0600, 0x0fff],
  [0x2e80, 0xa4cf],
  [0xac00, 0xd7af],
];

/** Line breaks become new lines of a cell and a tab is drawn as a blank; they need no glyph. */
const LAYOUT_CHARACTERS = new Set([0x09, 0x0a, 0x0d]);

/** The texts that decide whether the invoice can be rendered: names, top-level lines, notes. */
export function checkedText(invoice: Invoice): string {
  const parts = [invoice.seller.name, invoice.buyer.name];
  for (const line of invoice.lines) parts.push(line.name, line.description);
  parts.push(...invoice.notes);
  return parts.filter((part) => part !== undefined).join("");
}

function refusedRange(codePoint: number): boolean {
  return REFUSED_RANGES.some(([first, last]) => codePoint >= first && codePoint <= last);
}

/** Fails with the German message when a checked text would print blank or unchecked. */
export function assertRenderable(invoice: Invoice, coverage: GlyphCoverage): void {
  for (const character of checkedText(invoice)) {
    const codePoint = character.codePointAt(0)!;
    if (LAYOUT_CHARACTERS.has(codePoint)) continue;
    if (refusedRange(codePoint) || !coverage.has(codePoint)) throw new Error(SCRIPT_REFUSED);
  }
}
