/**
 * A bound on what a PDF's streams decode to, checked before pdf.js opens the file:
 * pdf.js decodes an embedded file, an XMP packet, a content, font or object stream,
 * and the data in front of an image decoder completely, so a file of 1 MB can make it
 * produce gigabytes. The file is read as pdf.js reads it (cross-reference tables and
 * streams, object streams, indirect values, abbreviated keys and filter names,
 * decryption with the empty password, inline images), every stream's filters are run
 * with their output bounded, and the first stream past its bound is named.
 */
import { Limits } from "../../shared";
import { decryptStream, fileKey, type Cipher } from "./crypt";
import {
  ascii85,
  asciiHex,
  countDecompressed,
  inflate,
  inflatedLength,
  jpegDecodedBytes,
  jpxDecodedBytes,
  lzw,
  OverLimit,
  predict,
  runLength,
} from "./decode";
import { collectObjects, nameOf, ObjectTable, readObjectStream, type Found } from "./objects";
import {
  Dict,
  Keyword,
  Lexer,
  Name,
  Parser,
  PdfStream,
  PdfString,
  Ref,
  indexOfBytes,
  isRegular,
  type PdfObject,
} from "./syntax";

/** The bound of an embedded file is the attachment limit; the import refuses more anyway. */
export const PDF_ATTACHMENT_STREAM_BYTES = Limits.attachmentBytes;
/** Every other stream: far above what content, fonts or metadata of a real invoice need. */
export const PDF_STREAM_BYTES = 32 * 1048576;

export type OversizedStream = "attachment" | "stream";

/** A stream other than an embedded file decodes past its bound. */
export const STREAMS_TOO_LARGE = "PDF überschreitet das Ressourcenlimit.";

const PDFJS_MAX_IMAGE_PIXELS = 16000000;

class Oversized extends Error {}

const FILTERS: Record<string, string> = {
  Fl: "FlateDecode",
  LZW: "LZWDecode",
  RL: "RunLengthDecode",
  AHx: "ASCIIHexDecode",
  A85: "ASCII85Decode",
  DCT: "DCTDecode",
  JPX: "JPXDecode",
  CCF: "CCITTFaxDecode",
};
const IMAGE_DECODERS = new Set(["DCTDecode", "JPXDecode", "CCITTFaxDecode", "JBIG2Decode"]);

const COMPONENTS: Record<string, number> = {
  DeviceGray: 1,
  G: 1,
  CalGray: 1,
  Indexed: 1,
  I: 1,
  Separation: 1,
  Pattern: 1,
  DeviceRGB: 3,
  RGB: 3,
  CalRGB: 3,
  Lab: 3,
  DeviceCMYK: 4,
  CMYK: 4,
};

interface Security {
  key: Uint8Array;
  /** The ciphers a stream may be encrypted with: the default one and that of embedded files. */
  streamCiphers: Cipher[];
  filters: Map<string, Cipher>;
}

interface Check {
  table: ObjectTable;
  security?: Security;
}

function cipherOf(filter: PdfObject | undefined, table: ObjectTable): Cipher | undefined {
  const dict = table.resolve(filter);
  if (!(dict instanceof Dict)) return undefined;
  const method = nameOf(table.resolve(dict.get("CFM")));
  if (method === "V2") return "RC4";
  if (method === "AESV2" || method === "AESV3") return method;
  if (method === "None") return "Identity";
  return undefined;
}

async function securityOf(table: ObjectTable): Promise<Security | undefined> {
  for (const trailer of table.trailers) {
    const encrypt = table.resolve(trailer.get("Encrypt"));
    if (!(encrypt instanceof Dict)) continue;
    const ids = table.resolve(trailer.get("ID"));
    const firstId = Array.isArray(ids) ? table.resolve(ids[0]) : undefined;
    const get = (key: string) => table.resolve(encrypt.get(key));
    const bytesOf = (key: string) => {
      const value = get(key);
      return value instanceof PdfString ? value.bytes : undefined;
    };
    const owner = bytesOf("O");
    const user = bytesOf("U");
    const revision = get("R");
    const version = get("V");
    if (!owner || !user || typeof revision !== "number") continue;
    const length = get("Length");
    const key = await fileKey({
      revision,
      keyBits: typeof length === "number" ? length : 40,
      owner,
      user,
      ownerKey: bytesOf("OE"),
      userKey: bytesOf("UE"),
      permissions: typeof get("P") === "number" ? (get("P") as number) : 0,
      fileId: firstId instanceof PdfString ? firstId.bytes : new Uint8Array(0),
      encryptMetadata: get("EncryptMetadata") !== false,
    }).catch(() => undefined);
    if (!key) continue;
    const filters = new Map<string, Cipher>([["Identity", "Identity"]]);
    const streamCiphers: Cipher[] = [];
    if (typeof version === "number" && version >= 4) {
      const cf = get("CF");
      if (cf instanceof Dict) {
        for (const [name, value] of cf.entries) {
          const cipher = cipherOf(value, table);
          if (cipher) filters.set(name, cipher);
        }
      }
      for (const key of ["StmF", "EFF"]) {
        const cipher = filters.get(nameOf(get(key)) ?? "Identity");
        if (cipher && !streamCiphers.includes(cipher)) streamCiphers.push(cipher);
      }
    } else streamCiphers.push("RC4");
    return { key, streamCiphers, filters };
  }
  return undefined;
}

/** What pdf.js would decode of an image of this dictionary's size, at most, in bytes. */
function imageBytes(dict: Dict, table: ObjectTable): number | undefined {
  const width = table.resolve(dict.get("W", "Width"));
  const height = table.resolve(dict.get("H", "Height"));
  if (typeof width !== "number" || typeof height !== "number" || !(width > 0) || !(height > 0)) {
    return undefined;
  }
  if (width * height > PDFJS_MAX_IMAGE_PIXELS) return undefined;
  let components = 4;
  let bits = table.resolve(dict.get("BPC", "BitsPerComponent"));
  const space = table.resolve(dict.get("CS", "ColorSpace"));
  if (table.resolve(dict.get("IM", "ImageMask")) === true) {
    components = 1;
    bits = 1;
  } else if (space instanceof Name) components = COMPONENTS[space.name] ?? 4;
  else if (Array.isArray(space)) {
    const family = nameOf(table.resolve(space[0]));
    if (family === "ICCBased") {
      const profile = table.resolve(space[1]);
      const n = profile instanceof PdfStream ? table.resolve(profile.dict.get("N")) : undefined;
      components = typeof n === "number" && n >= 1 && n <= 4 ? n : 4;
    } else if (family === "DeviceN") {
      const names = table.resolve(space[1]);
      components = Array.isArray(names) ? Math.max(1, Math.min(32, names.length)) : 4;
    } else if (family !== undefined) components = COMPONENTS[family] ?? 4;
  }
  const bpc = typeof bits === "number" && bits >= 1 && bits <= 16 ? bits : 8;
  return Math.ceil((width * components * bpc) / 8) * height + height + 1024;
}

/** The stream's filter names and their parameters, with abbreviations as pdf.js takes them. */
function filtersOf(dict: Dict, table: ObjectTable): { name: string; params?: Dict }[] {
  const filter = table.resolve(dict.get("F", "Filter"));
  const params = table.resolve(dict.get("DP", "DecodeParms"));
  const names = filter instanceof Name ? [filter] : Array.isArray(filter) ? filter : [];
  return names.map((value, index) => {
    const name = nameOf(table.resolve(value)) ?? "";
    const param = Array.isArray(params)
      ? table.resolve(params[index])
      : index === 0
        ? params
        : undefined;
    return { name: FILTERS[name] ?? name, params: param instanceof Dict ? param : undefined };
  });
}

function numberParam(
  params: Dict | undefined,
  key: string,
  fallback: number,
  table: ObjectTable,
): number {
  const value = table.resolve(params?.get(key));
  return typeof value === "number" ? value : fallback;
}

interface Decoded {
  /** The last stage's output; undefined when only counted. */
  data?: Uint8Array;
  /** Whether the content may hold inline images worth reading. */
  mayHoldInlineImages: boolean;
}

const hasInlineImageStart = (data: Uint8Array): boolean => {
  for (let at = indexOfBytes(data, "BI", 0); at !== -1; at = indexOfBytes(data, "BI", at + 2)) {
    if (!isRegular(data[at - 1]) && !isRegular(data[at + 2])) return true;
  }
  return false;
};

/**
 * Runs a stream's filters over its data, each stage bounded. An image decoder ends
 * the chain: what it makes of its input is bounded by the image's declared size
 * (JPEG and JPEG 2000 headers are read for it), and pdf.js decodes no more than that.
 */
async function decodeStages(
  data: Uint8Array,
  filters: { name: string; params?: Dict }[],
  bound: number,
  check: Check,
  owner: { num: number; gen: number } | undefined,
  needData: boolean,
): Promise<Decoded> {
  const { table } = check;
  let current = data;
  for (let index = 0; index < filters.length; index++) {
    const { name, params } = filters[index]!;
    const last = index === filters.length - 1;
    if (IMAGE_DECODERS.has(name)) {
      const declared =
        name === "DCTDecode"
          ? jpegDecodedBytes(current)
          : name === "JPXDecode"
            ? jpxDecodedBytes(current)
            : 0;
      if (declared > bound) throw new Oversized();
      return { mayHoldInlineImages: false };
    }
    if (name === "BrotliDecode") {
      const count = await countDecompressed("brotli", current, bound).catch(() => -1);
      // Without the platform's decoder nothing here can count the stage: refused.
      if (count === undefined || count === -1) throw new Oversized();
      if (!last) throw new Oversized();
      return { mayHoldInlineImages: false };
    }
    if (name === "FlateDecode" && last && !needData) {
      // Only counted: the Huffman codes are read, the bytes never made.
      try {
        inflatedLength(current, bound);
      } catch (error) {
        if (error instanceof OverLimit) throw new Oversized();
        throw error;
      }
      return { mayHoldInlineImages: false };
    }
    try {
      if (name === "FlateDecode" || name === "LZWDecode") {
        current =
          name === "FlateDecode"
            ? inflate(current, bound)
            : lzw(current, numberParam(params, "EarlyChange", 1, table), bound);
        const predictor = numberParam(params, "Predictor", 1, table);
        if (predictor > 1) {
          current = predict(
            current,
            predictor,
            numberParam(params, "Colors", 1, table),
            numberParam(params, "BitsPerComponent", 8, table),
            numberParam(params, "Columns", 1, table),
          );
        }
      } else if (name === "RunLengthDecode") current = runLength(current, bound);
      else if (name === "ASCIIHexDecode") current = asciiHex(current, bound);
      else if (name === "ASCII85Decode") current = ascii85(current, bound);
      else if (name === "Crypt") {
        const filterName = nameOf(table.resolve(params?.get("Name"))) ?? "Identity";
        const cipher = check.security?.filters.get(filterName);
        if (cipher && owner && check.security) {
          current = await decryptStream(check.security.key, cipher, owner.num, owner.gen, current);
        }
      }
      // Any other name pdf.js passes over, leaving the data as it is.
    } catch (error) {
      if (error instanceof OverLimit) throw new Oversized();
      throw error;
    }
  }
  return { data: current, mayHoldInlineImages: true };
}

/** Reads the inline images of decoded content and bounds each like an image stream. */
async function checkInlineImages(content: Uint8Array, check: Check): Promise<void> {
  let images = 0;
  for (
    let at = indexOfBytes(content, "BI", 0);
    at !== -1;
    at = indexOfBytes(content, "BI", at + 2)
  ) {
    if (isRegular(content[at - 1]) || isRegular(content[at + 2])) continue;
    if (++images > 100000) return;
    const lexer = new Lexer(content, at + 2);
    const parser = new Parser(lexer);
    const dict = new Dict();
    let dataStart = -1;
    for (let n = 0; n < 256; n++) {
      let key: PdfObject | Keyword | undefined;
      try {
        key = parser.object();
      } catch {
        break;
      }
      if (key instanceof Keyword && key.word === "ID") {
        dataStart = lexer.pos + 1;
        break;
      }
      if (!(key instanceof Name)) break;
      const value = parser.object();
      if (value === undefined || value instanceof Keyword) break;
      dict.entries.set(key.name, value);
    }
    if (dataStart < 0 || dataStart > content.length) continue;
    // To the content's end: every decoder stops at its own end, so no real end is missed.
    await checkData(content.subarray(dataStart), dict, check, undefined, "inline");
  }
}

type Kind = "attachment" | "image" | "other" | "inline";

async function checkData(
  data: Uint8Array,
  dict: Dict,
  check: Check,
  owner: { num: number; gen: number } | undefined,
  kind: Kind,
): Promise<Uint8Array | undefined> {
  const { table } = check;
  const filters = filtersOf(dict, table);
  let bound = kind === "attachment" ? PDF_ATTACHMENT_STREAM_BYTES : PDF_STREAM_BYTES;
  if (kind !== "attachment") bound = Math.max(bound, imageBytes(dict, table) ?? 0);
  // Content, fonts, metadata and object streams are read whole by pdf.js; their data
  // is needed for inline images and object-stream members.
  const needData = kind === "other";
  const decoded = await decodeStages(data, filters, bound, check, owner, needData);
  if (kind === "inline" || kind === "attachment" || !decoded.mayHoldInlineImages)
    return decoded.data;
  // Without data the platform's decoder counted it and saw no inline image in it.
  const content = decoded.data;
  if (content !== undefined && hasInlineImageStart(content)) {
    await checkInlineImages(content, check);
  }
  return content;
}

/** The stream's data as pdf.js takes it: by its length when "endstream" follows, else to "endstream". */
function streamData(found: Found, table: ObjectTable): Uint8Array {
  const stream = found.value as PdfStream;
  const bytes = found.source;
  const start = stream.dataStart;
  let end = indexOfBytes(bytes, "endstream", start);
  if (end === -1) end = bytes.length;
  const lengths = [stream.dict.get("Length")].flatMap((value) =>
    value instanceof Ref ? table.all(value) : [value],
  );
  for (const length of lengths) {
    if (typeof length !== "number" || !Number.isInteger(length) || length < 0) continue;
    const stop = start + length;
    if (stop > bytes.length) continue;
    const lexer = new Lexer(bytes, stop);
    lexer.skipSpace();
    if (indexOfBytes(bytes, "endstream", lexer.pos) === lexer.pos) end = Math.max(end, stop);
  }
  return bytes.subarray(start, Math.max(start, end));
}

/** What other objects use a stream as: an embedded file, content, or an image mask. */
interface Roles {
  attachments: Set<string>;
  content: Set<string>;
  masks: Set<string>;
}

const NO_ROLES: Roles = { attachments: new Set(), content: new Set(), masks: new Set() };

/**
 * Streams that other objects name as embedded files (/EF), as content pdf.js parses
 * for operators (page /Contents, Type 3 glyphs, appearance streams, patterns), or as
 * image masks. Content never gets an image's allowance, whatever its dictionary says.
 */
function rolesOf(table: ObjectTable, objects: PdfObject[]): Roles {
  const roles: Roles = { attachments: new Set(), content: new Set(), masks: new Set() };
  const refsIn = (value: PdfObject | undefined, into: Set<string>, depth = 0) => {
    if (depth > 4) return;
    if (value instanceof Ref) {
      into.add(value.key);
      const resolved = table.resolve(value);
      if (resolved instanceof Dict) refsIn(resolved, into, depth + 1);
    } else if (Array.isArray(value)) for (const entry of value) refsIn(entry, into, depth + 1);
    else if (value instanceof Dict)
      for (const entry of value.entries.values()) refsIn(entry, into, depth + 1);
  };
  const visit = (value: PdfObject | undefined, depth: number) => {
    if (depth > 16) return;
    if (value instanceof Dict) {
      for (const [key, entry] of value.entries) {
        if (key === "EF") refsIn(entry, roles.attachments, 2);
        else if (key === "Contents" || key === "CharProcs" || key === "AP")
          refsIn(entry, roles.content);
        else if (key === "Pattern") refsIn(entry, roles.content, 3);
        else if (key === "SMask" || key === "Mask") refsIn(entry, roles.masks, 4);
        visit(entry, depth + 1);
      }
    } else if (Array.isArray(value)) for (const entry of value) visit(entry, depth + 1);
  };
  for (const object of objects) visit(object instanceof PdfStream ? object.dict : object, 0);
  return roles;
}

/** The versions of a stream's data pdf.js might decode: as stored, and decrypted. */
async function candidates(found: Found, check: Check): Promise<Uint8Array[]> {
  const raw = streamData(found, check.table);
  const { security } = check;
  // Cross-reference streams are never encrypted.
  const type = nameOf((found.value as PdfStream).dict.get("Type"));
  if (!security || type === "XRef") return [raw];
  const out = [raw];
  for (const cipher of security.streamCiphers) {
    if (cipher === "Identity") continue;
    out.push(await decryptStream(security.key, cipher, found.num, found.gen, raw));
  }
  return out;
}

async function checkStream(found: Found, check: Check, roles: Roles): Promise<Uint8Array[]> {
  const stream = found.value as PdfStream;
  const { dict } = stream;
  const type = nameOf(check.table.resolve(dict.get("Type")));
  const key = `${found.num} ${found.gen}`;
  const kind: Kind =
    type === "EmbeddedFile" || roles.attachments.has(key)
      ? "attachment"
      : !roles.content.has(key) &&
          (nameOf(check.table.resolve(dict.get("Subtype"))) === "Image" || roles.masks.has(key))
        ? "image"
        : "other";
  const outputs: Uint8Array[] = [];
  for (const data of await candidates(found, check)) {
    try {
      const decoded = await checkData(data, dict, check, found, kind);
      if (decoded) outputs.push(decoded);
    } catch (error) {
      if (error instanceof Oversized)
        throw new OversizedIn(kind === "attachment" ? "attachment" : "stream");
      // Damaged data ends the stream, for pdf.js as well.
    }
  }
  return outputs;
}

class OversizedIn extends Error {
  constructor(readonly kind: OversizedStream) {
    super(kind);
  }
}

/** The first stream of the PDF that decodes past its bound, or undefined when none does. */
export async function findOversizedStream(bytes: Uint8Array): Promise<OversizedStream | undefined> {
  const check: Check = { table: new ObjectTable() };
  try {
    check.table = await collectObjects(bytes, async (found) => {
      const stream = found.value as PdfStream;
      const data = await decodeStages(
        streamData(found, check.table),
        filtersOf(stream.dict, check.table),
        PDF_STREAM_BYTES,
        check,
        undefined,
        true,
      ).catch((error: unknown) => {
        if (error instanceof Oversized) throw new OversizedIn("stream");
        return undefined;
      });
      return data?.data;
    });
    const { table } = check;
    check.security = await securityOf(table);
    const checked = new Set<Found>();
    // Object streams first, in rounds: their members may be the lengths and filters of others.
    for (let round = 0; round < 4; round++) {
      const objectStreams = table.streams.filter(
        (found) =>
          !checked.has(found) &&
          nameOf(table.resolve((found.value as PdfStream).dict.get("Type"))) === "ObjStm",
      );
      if (objectStreams.length === 0) break;
      for (const found of objectStreams) {
        checked.add(found);
        for (const data of await checkStream(found, check, NO_ROLES)) {
          readObjectStream(data, (found.value as PdfStream).dict, table);
        }
      }
    }
    const roles = rolesOf(table, table.values());
    for (const found of table.streams) {
      if (checked.has(found)) continue;
      checked.add(found);
      await checkStream(found, check, roles);
    }
  } catch (error) {
    if (error instanceof OversizedIn) return error.kind;
    throw error;
  }
  return undefined;
}
