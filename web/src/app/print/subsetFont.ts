/**
 * A TrueType font cut down to the characters a rendering draws, by fonteditor-core's
 * reader and writer (plain script: the page's policy allows no WebAssembly, so a
 * HarfBuzz subsetter cannot run). Hinting and kerning are left out: the PDF writer
 * uses neither.
 */
import type { FontEditor } from "fonteditor-core";

type Subsetter = (font: Uint8Array, codePoints: readonly number[]) => Uint8Array;

/** A CommonJS module's default export, whichever way the loader hands it over. */
function defaultOf<T>(module: { default: T | { default: T } }): T {
  const value = module.default as T & { default?: T };
  return value.default ?? value;
}

let subsetter: Promise<Subsetter> | undefined;

/** Loaded with the PDF writer, on first use; a failed load is tried again next time. */
export function loadSubsetter(): Promise<Subsetter> {
  subsetter ??= Promise.all([
    import("fonteditor-core/lib/ttf/ttfreader"),
    import("fonteditor-core/lib/ttf/ttfwriter"),
  ]).then(
    ([reader, writer]) => {
      const Reader: FontEditor.Core["TTFReader"] = defaultOf(reader);
      const Writer: FontEditor.Core["TTFWriter"] = defaultOf(writer);
      return (font, codePoints) => {
        const buffer = font.buffer.slice(font.byteOffset, font.byteOffset + font.byteLength);
        const ttf = new Reader({ subset: [...codePoints], hinting: false, kerning: false }).read(
          buffer as ArrayBuffer,
        );
        return new Uint8Array(new Writer({ hinting: false, kerning: false }).write(ttf));
      };
    },
    (error: unknown) => {
      subsetter = undefined;
      throw error;
    },
  );
  return subsetter;
}
