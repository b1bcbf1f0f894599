import { describe, expect, it } from "vitest";
import {
  ccittAttachment,
  HOSTILE_FORMS,
  STREAM_REFUSED,
  UNREADABLE,
  withAttachment,
  type WriteOptions,
} from "../../../../../tests/browser/support/hostile-pdf";
import { nodeExtractPdf } from "../../../../scripts/corpus";
import { findOversizedStream, STREAMS_TOO_LARGE } from "./bound";
import { ATTACHMENTS_TOO_LARGE, PDF_UNREADABLE } from "../pdf-read";

const message = (kind: string | undefined) =>
  kind === "attachment" ? ATTACHMENTS_TOO_LARGE : kind === "stream" ? STREAMS_TOO_LARGE : undefined;

const extract = (pdf: Uint8Array) => nodeExtractPdf(pdf, new AbortController().signal);

describe("the stream bound on hostile PDFs", () => {
  it("names the messages the forms expect", () => {
    expect(STREAM_REFUSED).toBe(STREAMS_TOO_LARGE);
    expect(UNREADABLE).toBe(PDF_UNREADABLE);
  });

  it.each(HOSTILE_FORMS.map((form) => [form.form, form] as const))(
    "refuses %s",
    async (_label, form) => {
      expect(message(await findOversizedStream(await form.build()))).toBe(form.refusal);
    },
  );

  it.each(HOSTILE_FORMS.slice(0, 4).map((form) => [form.form, form] as const))(
    "the corpus runner refuses %s with the same message",
    async (_label, form) => {
      await expect(extract(await form.build())).rejects.toThrow(form.refusal);
    },
  );

  // pdf.js is the judge of the encryption the hostile forms use: it reads the files.
  it.each<WriteOptions["encrypt"]>([{ cipher: "RC4" }, { cipher: "AESV2" }])(
    "pdf.js reads the attachment of a file encrypted with %j, the bound passes it",
    async (encrypt) => {
      const text = new TextEncoder().encode("Hallo, verschlüsselte Anlage");
      const pdf = await withAttachment("<< /Type /EmbeddedFile /Length {len} >>", text, {
        encrypt,
      });
      expect(await findOversizedStream(pdf)).toBeUndefined();
      const { attachments } = await extract(pdf);
      expect(attachments.map((a) => new TextDecoder().decode(a.content))).toEqual([
        "Hallo, verschlüsselte Anlage",
      ]);
    },
  );

  it("ends an attachment pdf.js cannot decode in its own code with the German message", async () => {
    const pdf = await ccittAttachment();
    await expect(extract(pdf)).rejects.toThrow(PDF_UNREADABLE);
  });
});
