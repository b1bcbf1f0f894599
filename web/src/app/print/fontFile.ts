import { bytesToBase64 } from "../../engine/shared";

/** The embedded font of the view PDF, relative to the page. */
export const FONT_URL = "./fonts/NotoSans-Regular.ttf";
export const FONT_UNAVAILABLE = "PDF-Zeichensatz nicht verfügbar.";

/** Fetches the font anew and hands it over as Base64. */
export async function fetchFontBase64(fetcher: typeof fetch = fetch): Promise<string> {
  let bytes: Uint8Array;
  try {
    const response = await fetcher(FONT_URL);
    if (!response.ok) throw new Error(FONT_UNAVAILABLE);
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch {
    throw new Error(FONT_UNAVAILABLE);
  }
  return bytesToBase64(bytes);
}
