import { bytesToBase64 } from "../../engine/shared";

/** The embedded font of the view PDF, relative to the page. */
export const FONT_URL = "./fonts/NotoSans-Regular.ttf";
export const FONT_UNAVAILABLE = "PDF-Zeichensatz nicht verfügbar.";

/**
 * Fonts for the symbols Noto Sans lacks (≥ ≠ − → from the mathematical one, ✓ and
 * other dingbats from the second symbol font), asked in this order. They are fetched
 * only for an invoice that needs one.
 */
export const SYMBOL_FONTS = [
  { url: "./fonts/NotoSansMath-Regular.ttf", file: "NotoSansMath.ttf", family: "NotoSansMath" },
  {
    url: "./fonts/NotoSansSymbols2-Regular.ttf",
    file: "NotoSansSymbols2.ttf",
    family: "NotoSansSymbols2",
  },
] as const;

/** Fetches a font anew and hands it over as Base64. */
export async function fetchFontBase64(
  fetcher: typeof fetch = fetch,
  url: string = FONT_URL,
): Promise<string> {
  let bytes: Uint8Array;
  try {
    const response = await fetcher(url);
    if (!response.ok) throw new Error(FONT_UNAVAILABLE);
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch {
    throw new Error(FONT_UNAVAILABLE);
  }
  return bytesToBase64(bytes);
}

/** The symbol fonts as Base64, in the order of SYMBOL_FONTS; urls resolved by the caller. */
export type SymbolFontLoader = () => Promise<string[]>;

export function fetchSymbolFonts(
  fetcher: typeof fetch = fetch,
  base: string | URL | undefined = undefined,
): SymbolFontLoader {
  return () =>
    Promise.all(
      SYMBOL_FONTS.map(({ url }) =>
        fetchFontBase64(fetcher, base === undefined ? url : new URL(url, base).href),
      ),
    );
}
