/** The embedded font of the view PDF, relative to the page. */
export const FONT_URL = "./fonts/NotoSans-Regular.ttf";
export const FONT_UNAVAILABLE = "PDF-Zeichensatz nicht verfügbar.";

/** Bytes per conversion step: far below the argument limit of any script engine. */
const CHUNK_BYTES = 8192;

/** Base64 of bytes, through a string of one character per byte built a chunk at a time. */
export function bytesToBase64(bytes: Uint8Array): string {
  const chunks: string[] = [];
  for (let start = 0; start < bytes.length; start += CHUNK_BYTES) {
    chunks.push(String.fromCharCode(...bytes.subarray(start, start + CHUNK_BYTES)));
  }
  return btoa(chunks.join(""));
}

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
