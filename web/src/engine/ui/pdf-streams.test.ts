import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { zlibSync } from "fflate";
import {
  buildPdf,
  deflatedZeros,
  lzwEncode,
  type PdfSpec,
} from "../../../../tests/browser/support/pdf-builder";
import { ascii85, asciiHex, lzw, runLength } from "./pdf-bound/decode";
import { corpusDir, itCorpus } from "../testing/corpus";
import { findOversizedStream, PDF_ATTACHMENT_STREAM_BYTES, PDF_STREAM_BYTES } from "./pdf-streams";
import { execFileSync } from "node:child_process";

const MiB = 1048576;
const GiB = 1024 * MiB;

function streamPdf(dict: string, body: Uint8Array): Uint8Array {
  const encoder = new TextEncoder();
  return new Uint8Array([
    ...encoder.encode(`%PDF-1.7\n1 0 obj\n${dict}\nstream\n`),
    ...body,
    ...encoder.encode("\nendstream\nendobj\n"),
  ]);
}

/** Run-length data of `count` zeros: runs of 128, then the end mark. */
function runsOfZeros(count: number): Uint8Array {
  const runs = Math.ceil(count / 128);
  const bytes = new Uint8Array(runs * 2 + 1);
  for (let run = 0; run < runs; run++) bytes[run * 2] = 129;
  bytes[runs * 2] = 128;
  return bytes;
}

/** Everything a stage makes of `data`. */
function decoded(filter: string, data: Uint8Array, earlyChange = 1): Uint8Array {
  const bound = 64 * 1048576;
  if (filter === "/LZWDecode") return lzw(data, earlyChange, bound);
  if (filter === "/RunLengthDecode") return runLength(data, bound);
  if (filter === "/ASCIIHexDecode") return asciiHex(data, bound);
  return ascii85(data, bound);
}

describe("filter stages", () => {
  it("LZW gives back what was encoded, across table resets", () => {
    const text = new TextEncoder().encode(
      "TOBEORNOTTOBEORTOBEORNOT".repeat(50) +
        Array.from({ length: 6000 }, (_, i) => i % 251).join(","),
    );
    expect(decoded("/LZWDecode", lzwEncode(text))).toEqual(text);
  });

  it.each<[string, number[] | string, string]>([
    ["/RunLengthDecode", [2, 97, 98, 99, 254, 120, 128, 65], "abcxxx"],
    ["/ASCIIHexDecode", "61 62\n63 7>ff", "abcp"],
    ["/ASCII85Decode", "87cURD]j7BEbo80~>", "Hello world!"],
    ["/ASCII85Decode", "z~>", "\0\0\0\0"],
  ])("%s decodes %j", (filter, input, output) => {
    const bytes =
      typeof input === "string" ? new TextEncoder().encode(input) : Uint8Array.from(input);
    expect(new TextDecoder().decode(decoded(filter, bytes))).toBe(output);
  });
});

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
  ])("%s", async (_label, spec, expected) => {
    expect(await findOversizedStream(buildPdf(spec))).toBe(expected);
  });

  it("follows the stated length past an endstream inside the data, and finds its end without one", async () => {
    const data = zlibSync(new Uint8Array(33 * MiB));
    const pdf = (dict: string, body: Uint8Array) =>
      new Uint8Array([
        ...new TextEncoder().encode(`%PDF-1.7\n1 0 obj\n${dict}\nstream\n`),
        ...body,
        ...new TextEncoder().encode("\nendstream\nendobj\n"),
      ]);
    expect(
      await findOversizedStream(pdf(`<< /Filter /FlateDecode /Length ${data.length} >>`, data)),
    ).toBe("stream");
    expect(await findOversizedStream(pdf("<< /Filter /FlateDecode /Length 9 0 R >>", data))).toBe(
      "stream",
    );
    expect(await findOversizedStream(pdf("<< /Filter /ASCIIHexDecode >>", data))).toBeUndefined();
  });

  it.each<[string, string, () => Uint8Array, string | undefined]>([
    ["LZW of 33 MiB of zeros", "/LZWDecode", () => lzwEncode(new Uint8Array(33 * MiB)), "stream"],
    ["LZW of 31 MiB of zeros", "/LZWDecode", () => lzwEncode(new Uint8Array(31 * MiB)), undefined],
    ["run lengths of 2 GiB", "/RunLengthDecode", () => runsOfZeros(2 * GiB), "stream"],
    [
      "hex text in front of a 2 GiB Flate stream",
      "[/ASCIIHexDecode /FlateDecode]",
      () => new TextEncoder().encode(Buffer.from(deflatedZeros(2 * GiB)).toString("hex") + ">"),
      "stream",
    ],
    [
      "an image decoder in front of Flate, which is not counted",
      "[/DCTDecode /FlateDecode]",
      () => deflatedZeros(2 * GiB),
      undefined,
    ],
  ])("%s", async (_label, filter, data, expected) => {
    expect(await findOversizedStream(streamPdf(`<< /Filter ${filter} >>`, data()))).toBe(expected);
  });

  itCorpus("passes every PDF of the test corpus", async () => {
    const files = execFileSync("find", [corpusDir, "-iname", "*.pdf"], { encoding: "utf8" })
      .trim()
      .split("\n");
    expect(files.length).toBeGreaterThan(20);
    for (const file of files) {
      expect(await findOversizedStream(readFileSync(file)), file).toBeUndefined();
    }
  });
});
