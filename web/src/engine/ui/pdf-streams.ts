/**
 * A bound on what a PDF's compressed streams decode to, checked before pdf.js opens
 * the file: pdf.js decodes an embedded file, an XMP packet, a content or object
 * stream completely before anything could look at its length, so a file of 2 MB can
 * make it produce gigabytes. Each compressed stream (every stage of a stream
 * compressed several times) is decoded here in pieces, counted and dropped, and the
 * count stops at the stream's bound. Image streams are left out: pdf.js decodes no
 * more of them than their stated size, and never an image above its pixel limit.
 */
import { expands, filterStage, type Sink } from "./pdf-filters";
import { Limits } from "../shared";

/** The bound of an embedded file is the attachment limit; the import refuses more anyway. */
export const PDF_ATTACHMENT_STREAM_BYTES = Limits.attachmentBytes;
/** Every other stream: far above what content, fonts or metadata of a real invoice need. */
export const PDF_STREAM_BYTES = 32 * 1048576;

export type OversizedStream = "attachment" | "stream";

/** A stream other than an embedded file decodes past its bound. */
export const STREAMS_TOO_LARGE = "PDF überschreitet das Ressourcenlimit.";

/** Dictionaries longer than this are read from their end, where the stream keyword is. */
const DICTIONARY_WINDOW = 65536;

const ascii = (text: string): Uint8Array => Uint8Array.from(text, (c) => c.charCodeAt(0));
const STREAM = ascii("stream");
const ENDSTREAM = ascii("endstream");
const OBJ = ascii("obj");

function indexOfBytes(bytes: Uint8Array, pattern: Uint8Array, from: number): number {
  const first = pattern[0]!;
  for (let at = bytes.indexOf(first, from); at !== -1; at = bytes.indexOf(first, at + 1)) {
    if (at + pattern.length > bytes.length) return -1;
    let matches = true;
    for (let i = 1; i < pattern.length && matches; i++) matches = bytes[at + i] === pattern[i];
    if (matches) return at;
  }
  return -1;
}

function lastIndexOfBytes(bytes: Uint8Array, pattern: Uint8Array, before: number, after: number) {
  for (let at = before - pattern.length; at >= after; at--) {
    let matches = true;
    for (let i = 0; i < pattern.length && matches; i++) matches = bytes[at + i] === pattern[i];
    if (matches) return at;
  }
  return -1;
}

const isDelimiterOrSpace = (c: number | undefined): boolean =>
  c === undefined ||
  !((c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a));

function latin1(bytes: Uint8Array, start: number, end: number): string {
  let text = "";
  for (let at = start; at < end; at += 8192) {
    text += String.fromCharCode(...bytes.subarray(at, Math.min(end, at + 8192)));
  }
  return text;
}

interface StreamDictionary {
  /** The filter names in their order, e.g. "/FlateDecode". */
  filters: string[];
  earlyChange: number;
  embeddedFile: boolean;
  image: boolean;
  length?: number;
}

/** The few keys of a stream dictionary the bound needs. */
function readDictionary(text: string): StreamDictionary {
  const filter = /\/Filter\s*(\[[^\]]*\]|\/[^\s/[\]<>()]+)/.exec(text)?.[1] ?? "";
  const filters = filter.match(/\/[^\s/[\]<>()]+/g) ?? [];
  const length = /\/Length\s+(\d+)(?![\d.]|\s+\d+\s+R)/.exec(text)?.[1];
  return {
    filters,
    earlyChange: /\/EarlyChange\s+0(?!\d)/.test(text) ? 0 : 1,
    embeddedFile: /\/Type\s*\/EmbeddedFile\b/.test(text),
    image: /\/Subtype\s*\/Image\b/.test(text),
    length: length === undefined ? undefined : Number(length),
  };
}

class BoundPassed extends Error {}

/**
 * Whether any stage of the stream's filters decodes to more than `bound` bytes. The
 * chain is followed up to the first filter that is not counted (image decoders, which
 * pdf.js bounds by the image's size); chains of text encodings alone are skipped.
 */
function decodesPast(data: Uint8Array, dictionary: StreamDictionary, bound: number): boolean {
  const names: string[] = [];
  for (const name of dictionary.filters) {
    if (filterStage(name, dictionary.earlyChange) === undefined) break;
    names.push(name);
  }
  if (!names.some(expands)) return false;
  let sink: Sink = () => {};
  for (let index = names.length - 1; index >= 0; index--) {
    const next = sink;
    let count = 0;
    sink = filterStage(names[index]!, dictionary.earlyChange)!((chunk) => {
      count += chunk.length;
      if (count > bound) throw new BoundPassed();
      next(chunk);
    });
  }
  try {
    sink(data);
  } catch (error) {
    // Anything else is damaged data, which ends the stream for pdf.js as well.
    if (error instanceof BoundPassed) return true;
  }
  return false;
}

/** The first stream of the PDF that decodes past its bound, or undefined when none does. */
export function findOversizedStream(bytes: Uint8Array): OversizedStream | undefined {
  let searchFrom = 0;
  let previousEnd = 0;
  for (;;) {
    const keyword = indexOfBytes(bytes, STREAM, searchFrom);
    if (keyword === -1) return undefined;
    searchFrom = keyword + STREAM.length;
    // "endstream", or "stream" inside a longer word, is no stream start.
    if (!isDelimiterOrSpace(bytes[keyword - 1]) || !isDelimiterOrSpace(bytes[searchFrom])) continue;
    let data = searchFrom;
    if (bytes[data] === 0x0d) data++;
    if (bytes[data] === 0x0a) data++;

    const windowStart = Math.max(previousEnd, keyword - DICTIONARY_WINDOW);
    const obj = lastIndexOfBytes(bytes, OBJ, keyword, windowStart);
    const dictionary = readDictionary(latin1(bytes, obj === -1 ? windowStart : obj, keyword));

    let end = -1;
    if (dictionary.length !== undefined && data + dictionary.length <= bytes.length) {
      let after = data + dictionary.length;
      while (after < bytes.length && bytes[after]! <= 0x20) after++;
      if (indexOfBytes(bytes, ENDSTREAM, after) === after) end = data + dictionary.length;
    }
    if (end === -1) end = indexOfBytes(bytes, ENDSTREAM, data);
    if (end === -1) end = bytes.length;
    searchFrom = Math.max(searchFrom, end);
    previousEnd = end;

    if (dictionary.filters.length === 0 || dictionary.image) continue;
    const bound = dictionary.embeddedFile ? PDF_ATTACHMENT_STREAM_BYTES : PDF_STREAM_BYTES;
    if (decodesPast(bytes.subarray(data, end), dictionary, bound)) {
      return dictionary.embeddedFile ? "attachment" : "stream";
    }
  }
}
