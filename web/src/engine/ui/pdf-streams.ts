/**
 * A bound on what a PDF's compressed streams decode to, checked before pdf.js opens
 * the file: pdf.js inflates an embedded file, an XMP packet, a content or object
 * stream completely before anything could look at its length, so a file of 2 MB can
 * make it produce gigabytes. Each Flate stream (and each Flate stage of a stream
 * compressed several times) is inflated here in pieces, counted and dropped, and the
 * count stops at the stream's bound. Image streams are left out: pdf.js decodes no
 * more of them than their stated size, and never an image above its pixel limit.
 */
import { Unzlib } from "fflate";
import { Limits } from "../shared";

/** The bound of an embedded file is the attachment limit; the import refuses more anyway. */
export const PDF_ATTACHMENT_STREAM_BYTES = Limits.attachmentBytes;
/** Every other stream: far above what content, fonts or metadata of a real invoice need. */
export const PDF_STREAM_BYTES = 32 * 1048576;

export type OversizedStream = "attachment" | "stream";

/** A stream other than an embedded file decodes past its bound. */
export const STREAMS_TOO_LARGE = "PDF überschreitet das Ressourcenlimit.";

/**
 * Deflate expands at most about 1032 times, and the decoder hands out all it made
 * of one piece at once: pieces of 1 KiB keep every hand-out near 1 MiB.
 */
const INPUT_PIECE = 1024;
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
  flateStages: number;
  embeddedFile: boolean;
  image: boolean;
  length?: number;
}

/** The few keys of a stream dictionary the bound needs. */
function readDictionary(text: string): StreamDictionary {
  const filter = /\/Filter\s*(\[[^\]]*\]|\/[^\s/[\]<>()]+)/.exec(text)?.[1] ?? "";
  const names = filter.match(/\/[^\s/[\]<>()]+/g) ?? [];
  let flateStages = 0;
  while (flateStages < names.length && /^\/(FlateDecode|Fl)$/.test(names[flateStages]!)) {
    flateStages++;
  }
  const length = /\/Length\s+(\d+)(?![\d.]|\s+\d+\s+R)/.exec(text)?.[1];
  return {
    flateStages,
    embeddedFile: /\/Type\s*\/EmbeddedFile\b/.test(text),
    image: /\/Subtype\s*\/Image\b/.test(text),
    length: length === undefined ? undefined : Number(length),
  };
}

class BoundPassed extends Error {}

/**
 * Whether the Flate stages of `data` decode to more than `bound` bytes at any stage.
 * Damaged data ends the count where pdf.js's own decoding would end too.
 */
function inflatesPast(data: Uint8Array, stages: number, bound: number): boolean {
  const counts = new Array<number>(stages).fill(0);
  let sink = (_chunk: Uint8Array): void => {};
  for (let stage = stages - 1; stage >= 0; stage--) {
    const next = sink;
    const decoder = new Unzlib((chunk) => {
      counts[stage]! += chunk.length;
      if (counts[stage]! > bound) throw new BoundPassed();
      next(chunk);
    });
    sink = (chunk) => {
      for (let at = 0; at < chunk.length; at += INPUT_PIECE) {
        decoder.push(chunk.subarray(at, Math.min(chunk.length, at + INPUT_PIECE)));
      }
    };
  }
  try {
    sink(data);
  } catch (error) {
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

    if (dictionary.flateStages === 0 || dictionary.image) continue;
    const bound = dictionary.embeddedFile ? PDF_ATTACHMENT_STREAM_BYTES : PDF_STREAM_BYTES;
    if (inflatesPast(bytes.subarray(data, end), dictionary.flateStages, bound)) {
      return dictionary.embeddedFile ? "attachment" : "stream";
    }
  }
}
