import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  INVALID_BASE64,
  INVALID_WITH_WHITE_SPACE,
  sampleBase64,
  VALID_BASE64,
  VALID_WITH_WHITE_SPACE,
  XML_WHITE_SPACE,
} from "../testing/base64-cases";

type Base64Module = typeof import("./base64");
const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const latin1 = (bytes: Uint8Array | null) =>
  bytes === null ? null : String.fromCharCode(...bytes);

/**
 * What the engines' own `Uint8Array.fromBase64` does in its strict mode, which Node 22
 * lacks: ASCII white space skipped, padding required, surplus bits refused.
 */
function engineFromBase64(text: string, options: { lastChunkHandling: string }): Uint8Array {
  expect(options).toEqual({ lastChunkHandling: "strict" });
  const bare = text.replace(/[\t\n\f\r ]/g, "");
  const form = /^[A-Za-z0-9+/]*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;
  if (bare.length % 4 !== 0 || !form.test(bare)) throw new SyntaxError("invalid base64");
  const padding = bare.endsWith("==") ? 2 : bare.endsWith("=") ? 1 : 0;
  const last = ALPHABET.indexOf(bare.charAt(bare.length - 1 - padding));
  if ((padding === 2 && (last & 15) !== 0) || (padding === 1 && (last & 3) !== 0)) {
    throw new SyntaxError("invalid base64");
  }
  return new Uint8Array(Buffer.from(bare, "base64"));
}

async function loadWith(native: typeof engineFromBase64 | undefined): Promise<Base64Module> {
  vi.resetModules();
  const holder = Uint8Array as { fromBase64?: unknown };
  const before = holder.fromBase64;
  holder.fromBase64 = native;
  try {
    return await import("./base64");
  } finally {
    holder.fromBase64 = before;
  }
}

describe.each([
  ["the table decoder", undefined],
  ["the engine's decoder", engineFromBase64],
])("Base64 through %s", (_label, native) => {
  let base64: Base64Module;
  beforeAll(async () => {
    base64 = await loadWith(native);
  });
  afterAll(() => vi.resetModules());

  it.each(VALID_BASE64)("%j decodes to %j", (text, expected) => {
    expect(latin1(base64.decodeBase64Strict(text))).toBe(expected);
    expect(latin1(base64.decodeBase64IgnoringWhiteSpace(text, XML_WHITE_SPACE))).toBe(expected);
  });

  it.each(INVALID_BASE64)("%j is refused with or without white space allowed", (text) => {
    expect(base64.decodeBase64Strict(text)).toBeNull();
    expect(base64.decodeBase64IgnoringWhiteSpace(text, XML_WHITE_SPACE)).toBeNull();
  });

  it.each(VALID_WITH_WHITE_SPACE)("%j decodes to %j with white space allowed", (text, expected) => {
    expect(latin1(base64.decodeBase64IgnoringWhiteSpace(text, XML_WHITE_SPACE))).toBe(expected);
    expect(base64.decodeBase64Strict(text)).toBeNull();
  });

  it.each(INVALID_WITH_WHITE_SPACE)("%j is refused with white space allowed", (text) => {
    expect(base64.decodeBase64IgnoringWhiteSpace(text, XML_WHITE_SPACE)).toBeNull();
  });

  it("decodes every alphabet character to its six bits", () => {
    const bytes = base64.decodeBase64Strict(ALPHABET);
    expect(bytes).toHaveLength(48);
    const bits = [...(bytes ?? [])].map((byte) => byte.toString(2).padStart(8, "0")).join("");
    for (let index = 0; index < 64; index++) {
      expect(bits.slice(index * 6, index * 6 + 6)).toBe(index.toString(2).padStart(6, "0"));
    }
  });

  // Longer than one step of the table decoder, ending in each kind of group.
  it.each([100000, 100001, 100002])("decodes %d bytes of every value", (length) => {
    const { bytes, text } = sampleBase64(length);
    expect(base64.decodeBase64Strict(text)).toEqual(bytes);
    const broken = text.replace(/.{76}/g, "$&\r\n");
    expect(base64.decodeBase64IgnoringWhiteSpace(broken, XML_WHITE_SPACE)).toEqual(bytes);
  });

  it.each([
    ["a character outside the alphabet", 70000, "*"],
    ["a character beyond ASCII", 70000, "\u00e9"],
    ["a lone surrogate", 99999, "\ud800"],
    ["padding", 40000, "="],
  ])("refuses %s deep in a long text", (_label, at, character) => {
    const { text } = sampleBase64(100000);
    const spoiled = text.slice(0, at) + character + text.slice(at + 1);
    expect(base64.decodeBase64Strict(spoiled)).toBeNull();
    expect(base64.decodeBase64IgnoringWhiteSpace(spoiled, XML_WHITE_SPACE)).toBeNull();
  });
});

describe("the engine's decoder", () => {
  it("is asked only in its strict mode and its refusal of surplus bits is overruled", async () => {
    const calls: string[] = [];
    const base64 = await loadWith((text, options) => {
      calls.push(text);
      return engineFromBase64(text, options);
    });
    expect(latin1(base64.decodeBase64Strict("TWF="))).toBe("Ma");
    expect(calls).toEqual(["TWF="]);
  });
});
