import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { zlibSync } from "fflate";
import { buildPdf, type PdfSpec } from "../../../../tests/browser/support/pdf-builder";
import { corpusDir } from "../testing/corpus";
import { findOversizedStream, PDF_ATTACHMENT_STREAM_BYTES, PDF_STREAM_BYTES } from "./pdf-streams";
import { execFileSync } from "node:child_process";

const MiB = 1048576;
const GiB = 1024 * MiB;

describe("findOversizedStream", () => {
  it("has the attachment limit for embedded files and a larger bound for the rest", () => {
    expect(PDF_ATTACHMENT_STREAM_BYTES).toBe(10 * MiB);
    expect(PDF_STREAM_BYTES).toBe(32 * MiB);
  });

  it.each<[string, PdfSpec, string | undefined]>([
    ["an attachment at its limit", { files: [{ content: { zeros: 10 * MiB } }] }, undefined],
    [
      "an attachment one byte above",
      { files: [{ content: { zeros: 10 * MiB + 1 } }] },
      "attachment",
    ],
    ["an attachment of 2 GiB", { files: [{ content: { zeros: 2 * GiB } }] }, "attachment"],
    ["metadata at the bound", { metadataZeros: { zeros: 32 * MiB } }, undefined],
    ["metadata of 2 GiB", { metadataZeros: { zeros: 2 * GiB } }, "stream"],
    ["a page content of 2 GiB", { contentZeros: { zeros: 2 * GiB } }, "stream"],
    ["a page content above the bound", { contentZeros: { zeros: 32 * MiB + 1 } }, "stream"],
    ["a doubly compressed 2 GiB", { contentZeros: { zeros: 2 * GiB, twice: true } }, "stream"],
    ["a doubly compressed small one", { contentZeros: { zeros: MiB, twice: true } }, undefined],
  ])("%s", (_label, spec, expected) => {
    expect(findOversizedStream(buildPdf(spec))).toBe(expected);
  });

  it("follows the stated length past an endstream inside the data, and finds its end without one", () => {
    const data = zlibSync(new Uint8Array(33 * MiB));
    const pdf = (dict: string, body: Uint8Array) =>
      new Uint8Array([
        ...new TextEncoder().encode(`%PDF-1.7\n1 0 obj\n${dict}\nstream\n`),
        ...body,
        ...new TextEncoder().encode("\nendstream\nendobj\n"),
      ]);
    expect(
      findOversizedStream(pdf(`<< /Filter /FlateDecode /Length ${data.length} >>`, data)),
    ).toBe("stream");
    expect(findOversizedStream(pdf("<< /Filter /FlateDecode /Length 9 0 R >>", data))).toBe(
      "stream",
    );
    expect(findOversizedStream(pdf("<< /Filter /ASCIIHexDecode >>", data))).toBeUndefined();
  });

  it("passes every PDF of the test corpus", () => {
    const files = execFileSync("find", [corpusDir, "-iname", "*.pdf"], { encoding: "utf8" })
      .trim()
      .split("\n");
    expect(files.length).toBeGreaterThan(20);
    for (const file of files) expect(findOversizedStream(readFileSync(file)), file).toBeUndefined();
  });
});
