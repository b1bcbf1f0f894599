import type { GlyphCoverage } from "./glyphs";

export const SCRIPT_REFUSED =
  "Für dieses Schriftsystem ist kein geprüfter PDF-Zeichensatz eingebunden. Bitte Originaldatei oder die Browser-Druckansicht verwenden.";

/** The refusal with the field whose text cannot be drawn. */
export function refusedField(field: string): string {
  return `${SCRIPT_REFUSED} Betroffenes Feld: ${field}.`;
}

/** One text the rendering draws and the field it comes from. */
export interface Drawn {
  field: string;
  text: string;
  /** What stands between this text and the one before it in its cell, when not the cell's joiner. */
  before?: string;
}

/** Arabic to Tibetan, the CJK blocks, Hangul syllables: never rendered, whatever the fonts hold. */
const REFUSED_RANGES: readonly (readonly [number, number])[] = [
  [0x0600, 0x0fff],
  [0x2e80, 0xa4cf],
  [0xac00, 0xd7af],
];

/** Line breaks become new lines of a cell; they need no glyph. */
const LAYOUT = new Set([0x0a, 0x0d]);
/** Invisible format characters (zero-width space, joiners, BOM): nothing to draw without a glyph. */
const INVISIBLE = /^\p{Cf}$/u;

function refusedRange(codePoint: number): boolean {
  return REFUSED_RANGES.some(([first, last]) => codePoint >= first && codePoint <= last);
}

/**
 * The fonts of a rendering: the main one first, then those that supply symbols it
 * lacks. `font` is the index of the font that draws a character, or undefined when
 * the character is left out (layout and invisible characters).
 */
export class FontChoice {
  constructor(readonly fonts: readonly GlyphCoverage[]) {}

  /** The first font that has the character; -1 when none has it or its script is refused. */
  fontOf(codePoint: number): number | undefined {
    if (LAYOUT.has(codePoint)) return undefined;
    if (refusedRange(codePoint)) return -1;
    const index = this.fonts.findIndex((font) => font.has(codePoint));
    if (index < 0 && INVISIBLE.test(String.fromCodePoint(codePoint))) return undefined;
    return index;
  }

  /** Fails with the refusal naming the first field that holds a character no font can draw. */
  check(texts: Iterable<Drawn>): Set<number> {
    const used = new Set<number>();
    for (const { field, text } of texts) {
      for (const character of text) {
        const font = this.fontOf(character.codePointAt(0)!);
        if (font === -1) throw new Error(refusedField(field));
        if (font !== undefined) used.add(font);
      }
    }
    return used;
  }

  /** A line of text as runs of one font each, characters without a glyph left out. */
  runs(text: string): { font: number; text: string }[] {
    const out: { font: number; text: string }[] = [];
    for (const character of text) {
      const font = this.fontOf(character.codePointAt(0)!);
      if (font === undefined || font < 0) continue;
      const last = out.at(-1);
      if (last?.font === font) last.text += character;
      else out.push({ font, text: character });
    }
    return out;
  }

  /** Whether the main font draws every character of the text as it stands. */
  plain(text: string): boolean {
    for (const character of text) {
      const codePoint = character.codePointAt(0)!;
      if (!LAYOUT.has(codePoint) && !this.fonts[0]!.has(codePoint)) return false;
    }
    return true;
  }
}
