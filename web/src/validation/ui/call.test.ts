import { describe, expect, it } from "vitest";
import type { CommandArgs } from "../../host";
import { bytesToBase64 } from "../../engine/shared";
import { callValidateInvoice } from "./call";

function recorder() {
  const calls: { command: string; args: CommandArgs }[] = [];
  const invoke = (command: string, args: CommandArgs) => {
    calls.push({ command, args });
    return Promise.resolve({ engine: "mustang" });
  };
  return { calls, invoke };
}

describe("bytesToBase64", () => {
  it.each([0, 1, 2, 3, 8191, 8192, 8193, 3 * 8192 + 5, 26214400])(
    "encodes %i bytes as standard Base64 with padding",
    (length) => {
      const bytes = new Uint8Array(length);
      for (let i = 0; i < length; i++) bytes[i] = (i * 7 + (i >> 8)) & 0xff;
      expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    },
  );
});

describe("callValidateInvoice", () => {
  const pdf = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0xff, 0x00]);

  it("sends a hybrid's PDF as Base64 and answers with the host's result", async () => {
    const { calls, invoke } = recorder();
    await expect(callValidateInvoice("<x/>", "ZUGFeRD / Factur-X", pdf, invoke)).resolves.toEqual({
      engine: "mustang",
    });
    expect(calls).toEqual([
      {
        command: "validate_invoice",
        args: { xml: "<x/>", format: "ZUGFeRD / Factur-X", pdfBase64: "JVBERi3/AA==" },
      },
    ]);
  });

  it.each(["XRechnung", "EN 16931", "UBL", "CII"] as const)(
    "leaves the PDF of a %s invoice out, key included",
    async (format) => {
      const { calls, invoke } = recorder();
      await callValidateInvoice("<x/>", format, pdf, invoke);
      expect(calls[0]?.args).toEqual({ xml: "<x/>", format });
      expect(Object.keys(calls[0]?.args ?? {})).toEqual(["xml", "format"]);
    },
  );

  it("sends no PDF for an XML file", async () => {
    const { calls, invoke } = recorder();
    await callValidateInvoice("<x/>", "ZUGFeRD / Factur-X", undefined, invoke);
    expect(Object.keys(calls[0]?.args ?? {})).toEqual(["xml", "format"]);
  });

  it("rejects with the host's text", async () => {
    const invoke = () => Promise.reject("Eine Normprüfung läuft bereits.");
    await expect(callValidateInvoice("<x/>", "XRechnung", undefined, invoke)).rejects.toBe(
      "Eine Normprüfung läuft bereits.",
    );
  });
});
