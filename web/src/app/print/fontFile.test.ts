import { describe, expect, it } from "vitest";
import { bytesToBase64 } from "../../engine/shared";
import { FONT_UNAVAILABLE, FONT_URL, fetchFontBase64 } from "./fontFile";

describe("the font as Base64", () => {
  it.each([0, 1, 8191, 8192, 8193, 3 * 8192 + 5])("%i bytes give the standard Base64", (size) => {
    const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 151) & 0xff);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });

  it("fetches the embedded file anew each time", async () => {
    const asked: string[] = [];
    const fetcher = (async (url: string) => {
      asked.push(url);
      return new Response(new Uint8Array([1, 2, 3]));
    }) as typeof fetch;
    expect(await fetchFontBase64(fetcher)).toBe("AQID");
    expect(await fetchFontBase64(fetcher)).toBe("AQID");
    expect(asked).toEqual([FONT_URL, FONT_URL]);
    expect(FONT_URL).toBe("./fonts/NotoSans-Regular.ttf");
  });

  it.each([
    ["an answer that is not OK", async () => new Response("fehlt", { status: 404 })],
    ["a failed request", async () => Promise.reject(new TypeError("Failed to fetch"))],
  ])("%s fails with the German message", async (_, answer) => {
    await expect(fetchFontBase64(answer as typeof fetch)).rejects.toThrow(
      new Error(FONT_UNAVAILABLE),
    );
  });
});
