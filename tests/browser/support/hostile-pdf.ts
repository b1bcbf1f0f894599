/**
 * Hostile PDFs: a 1 GiB decompression bomb of about 1 MB, hidden in each of the ways
 * that ordinary PDF syntax allows (indirect values, escaped and abbreviated names,
 * object and cross-reference streams, encryption, inline images, filter chains in
 * front of image decoders). Each form names the message the program refuses it with.
 */
import { zlibSync } from "fflate";
import {
  concat,
  md5,
  PADDING,
  rc4,
} from "../../../web/src/engine/ui/pdf-bound/crypt";
import { deflatedZeros, lzwEncode, msbBitWriter } from "./pdf-builder";

const encoder = new TextEncoder();
const GiB = 1024 * 1048576;

export const ATTACHMENT_REFUSED =
  "PDF-Anhänge überschreiten das Ressourcenlimit.";
export const STREAM_REFUSED = "PDF überschreitet das Ressourcenlimit.";
export const UNREADABLE = "PDF konnte nicht gelesen werden.";

/** A stream object: `{len}` in the dictionary becomes the length of the stored data. */
export interface StreamObject {
  dict: string;
  data: Uint8Array;
  /** Stored as it is, also in an encrypted file (cross-reference streams). */
  plain?: boolean;
}
export type PdfObjectText = string | StreamObject;

export interface Encryption {
  /** RC4 with 128-bit keys (revision 3), or AES-128 (revision 4). */
  cipher: "RC4" | "AESV2";
}

export interface WriteOptions {
  encrypt?: Encryption;
  /** Object numbers stored in one object stream, with a cross-reference stream. */
  packed?: number[];
}

const FILE_ID = Uint8Array.from({ length: 16 }, (_, i) => i * 7 + 1);
const hex = (bytes: Uint8Array) => `<${Buffer.from(bytes).toString("hex")}>`;

/** Standard security handler values for the empty user password (revisions 3 and 4). */
function securityHandler(cipher: Encryption["cipher"]) {
  const revision = cipher === "RC4" ? 3 : 4;
  const permissions = -4;
  // Owner entry from the owner password "owner" (algorithm 3).
  let ownerKey = md5(concat(encoder.encode("owner"), PADDING).subarray(0, 32));
  for (let n = 0; n < 50; n++) ownerKey = md5(ownerKey);
  let owner = rc4(ownerKey, PADDING);
  for (let n = 1; n <= 19; n++)
    owner = rc4(
      ownerKey.map((b) => b ^ n),
      owner,
    );
  const p = permissions >>> 0;
  let key = md5(
    concat(
      PADDING,
      owner,
      Uint8Array.of(p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff, p >>> 24),
      FILE_ID,
    ),
  );
  for (let n = 0; n < 50; n++) key = md5(key);
  let user = md5(concat(PADDING, FILE_ID));
  for (let n = 0; n < 20; n++)
    user = rc4(
      key.map((b) => b ^ n),
      user,
    );
  const dict =
    cipher === "RC4"
      ? `<< /Filter /Standard /V 2 /R 3 /Length 128 /O ${hex(owner)} /U ${hex(concat(user, new Uint8Array(16)))} /P ${permissions} >>`
      : `<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /AESV2 /AuthEvent /DocOpen /Length 16 >> >> /StmF /StdCF /StrF /StdCF /O ${hex(owner)} /U ${hex(concat(user, new Uint8Array(16)))} /P ${permissions} >>`;
  return { key, dict, revision };
}

function objectKey(key: Uint8Array, num: number, aes: boolean) {
  const salt = aes ? Uint8Array.of(0x73, 0x41, 0x6c, 0x54) : new Uint8Array(0);
  return md5(
    concat(
      key,
      Uint8Array.of(num & 0xff, (num >> 8) & 0xff, num >> 16, 0, 0),
      salt,
    ),
  ).subarray(0, 16);
}

async function encryptData(
  key: Uint8Array,
  num: number,
  cipher: Encryption["cipher"],
  data: Uint8Array,
) {
  const objKey = objectKey(key, num, cipher === "AESV2");
  if (cipher === "RC4") return rc4(objKey, data);
  const iv = Uint8Array.from({ length: 16 }, (_, i) => (num * 31 + i) & 0xff);
  const aesKey = await crypto.subtle.importKey(
    "raw",
    objKey as BufferSource,
    "AES-CBC",
    false,
    ["encrypt"],
  );
  const encrypted = new Uint8Array(
    await crypto.subtle.encrypt(
      { name: "AES-CBC", iv },
      aesKey,
      data as BufferSource,
    ),
  );
  return concat(iv, encrypted);
}

/**
 * Writes objects 1..n (object 1 is the catalog) with a cross-reference table, or with a
 * cross-reference stream when some objects are packed into an object stream.
 */
export async function writePdf(
  objects: PdfObjectText[],
  options: WriteOptions = {},
): Promise<Uint8Array> {
  const all = [...objects];
  let security: ReturnType<typeof securityHandler> | undefined;
  let encryptRef = "";
  if (options.encrypt) {
    security = securityHandler(options.encrypt.cipher);
    all.push(security.dict);
    encryptRef = ` /Encrypt ${all.length} 0 R /ID [${hex(FILE_ID)} ${hex(FILE_ID)}]`;
  }
  const packed = new Set(options.packed ?? []);
  const chunks: Uint8Array[] = [
    encoder.encode("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"),
  ];
  let length = chunks[0]!.length;
  const push = (chunk: Uint8Array) => {
    chunks.push(chunk);
    length += chunk.length;
  };
  const offsets = new Map<number, number>();
  const writeObject = async (num: number, object: PdfObjectText) => {
    offsets.set(num, length);
    if (typeof object === "string") {
      push(encoder.encode(`${num} 0 obj\n${object}\nendobj\n`));
      return;
    }
    let data = object.data;
    const isEncryptDict = security !== undefined && num === all.length;
    if (security && !object.plain && !isEncryptDict)
      data = await encryptData(
        security.key,
        num,
        options.encrypt!.cipher,
        data,
      );
    push(
      encoder.encode(
        `${num} 0 obj\n${object.dict.replace("{len}", String(data.length))}\nstream\n`,
      ),
    );
    push(data);
    push(encoder.encode("\nendstream\nendobj\n"));
  };
  for (let index = 0; index < all.length; index++) {
    if (!packed.has(index + 1)) await writeObject(index + 1, all[index]!);
  }
  if (packed.size === 0) {
    const size = all.length + 1;
    const start = length;
    let table = `xref\n0 ${size}\n0000000000 65535 f \n`;
    for (let num = 1; num < size; num++)
      table += `${String(offsets.get(num)).padStart(10, "0")} 00000 n \n`;
    push(
      encoder.encode(
        `${table}trailer\n<< /Size ${size} /Root 1 0 R${encryptRef} >>\nstartxref\n${start}\n%%EOF\n`,
      ),
    );
    return concat(...chunks);
  }
  // The packed objects in one object stream, then a cross-reference stream for all.
  const members = [...packed].sort((a, b) => a - b);
  let header = "";
  let body = "";
  const indexInStream = new Map<number, number>();
  members.forEach((num, index) => {
    indexInStream.set(num, index);
    header += `${num} ${body.length} `;
    body += `${all[num - 1] as string}\n`;
  });
  const objStmNum = all.length + 1;
  await writeObject(objStmNum, {
    dict: `<< /Type /ObjStm /N ${members.length} /First ${header.length} /Filter /FlateDecode /Length {len} >>`,
    data: zlibSync(encoder.encode(header + body)),
  });
  const xrefNum = objStmNum + 1;
  const size = xrefNum + 1;
  const rows = new Uint8Array(size * 7);
  const xrefOffset = length;
  offsets.set(xrefNum, xrefOffset);
  for (let num = 0; num < size; num++) {
    const row = rows.subarray(num * 7, num * 7 + 7);
    if (num === 0) row.set([0, 0, 0, 0, 0, 0xff, 0xff]);
    else if (packed.has(num))
      row.set([2, 0, 0, 0, objStmNum, 0, indexInStream.get(num)!]);
    else {
      const offset = offsets.get(num)!;
      row.set([
        1,
        offset >>> 24,
        (offset >>> 16) & 0xff,
        (offset >>> 8) & 0xff,
        offset & 0xff,
        0,
        0,
      ]);
    }
  }
  await writeObject(xrefNum, {
    dict: `<< /Type /XRef /Size ${size} /W [1 4 2] /Root 1 0 R${encryptRef} /Filter /FlateDecode /Length {len} >>`,
    data: zlibSync(rows),
    plain: true,
  });
  push(encoder.encode(`startxref\n${xrefOffset}\n%%EOF\n`));
  return concat(...chunks);
}

/** Catalog, page tree and one page whose content, resources and extra catalog entries are given. */
function pageObjects(page: {
  contents?: string;
  resources?: string;
  catalog?: string;
}): string[] {
  return [
    `<< /Type /Catalog /Pages 2 0 R${page.catalog ?? ""} >>`,
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]${page.contents ?? ""}${page.resources ?? ""} >>`,
  ];
}

const attachmentCatalog = (fileSpec: number) =>
  ` /Names << /EmbeddedFiles << /Names [(bombe.bin) ${fileSpec} 0 R] >> >>`;

/** A baseline JPEG header declaring a frame of the given size (no scan data). */
export function jpegHeader(width: number, height: number): Uint8Array {
  return Uint8Array.from([
    0xff,
    0xd8,
    0xff,
    0xc0,
    0x00,
    0x11,
    0x08,
    height >> 8,
    height & 0xff,
    width >> 8,
    width & 0xff,
    0x03,
    0x01,
    0x22,
    0x00,
    0x02,
    0x11,
    0x01,
    0x03,
    0x11,
    0x01,
    0xff,
    0xd9,
  ]);
}

export interface HostileForm {
  /** What the form hides the bomb behind. */
  form: string;
  build(): Promise<Uint8Array>;
  /** The message the import refuses it with. */
  refusal: string;
}

const bomb = () => deflatedZeros(GiB);

/** A page whose content stream is the bomb, with the dictionary text given. */
const contentBomb = (
  dict: string,
  data = bomb(),
  options: WriteOptions = {},
  extra: PdfObjectText[] = [],
) =>
  writePdf(
    [
      ...pageObjects({ contents: " /Contents 4 0 R" }),
      { dict, data },
      ...extra,
    ],
    options,
  );

/** An attachment whose stream is the bomb, with the dictionary text given. */
const attachmentBomb = (
  dict: string,
  data: Uint8Array = bomb(),
  options: WriteOptions = {},
) =>
  writePdf(
    [
      ...pageObjects({ catalog: attachmentCatalog(4) }),
      "<< /Type /Filespec /F (bombe.bin) /UF (bombe.bin) /EF << /F 5 0 R >> >>",
      { dict, data },
    ],
    options,
  );

export const HOSTILE_FORMS: HostileForm[] = [
  {
    form: "indirect /Filter",
    build: () =>
      contentBomb("<< /Filter 5 0 R /Length {len} >>", bomb(), {}, [
        "/FlateDecode",
      ]),
    refusal: STREAM_REFUSED,
  },
  {
    form: "indirect /Length",
    build: async () => {
      const data = bomb();
      return contentBomb("<< /Filter /FlateDecode /Length 5 0 R >>", data, {}, [
        String(data.length),
      ]);
    },
    refusal: STREAM_REFUSED,
  },
  {
    form: "filter name with # escapes",
    build: () => contentBomb("<< /Fil#74er /Fl#61te#44ecode /Length {len} >>"),
    refusal: STREAM_REFUSED,
  },
  {
    form: "abbreviated /F /Fl",
    build: () => contentBomb("<< /F /Fl /Length {len} >>"),
    refusal: STREAM_REFUSED,
  },
  {
    form: "string with /Subtype /Image and obj in the dictionary",
    build: () =>
      contentBomb(
        "<< /Note (/Subtype /Image 9 0 obj endobj) /Filter /FlateDecode /Length {len} >>",
      ),
    refusal: STREAM_REFUSED,
  },
  {
    form: "endstream bytes inside the compressed data",
    build: () => {
      // A stored deflate block holding "endstream", then the bomb's blocks.
      const text = encoder.encode("\nendstream\nendobj\n");
      const stored = Uint8Array.from([
        0x00,
        text.length,
        0,
        ~text.length & 0xff,
        0xff,
        ...text,
      ]);
      const zeros = bomb();
      return contentBomb(
        "<< /Filter /FlateDecode /Length {len} >>",
        concat(zeros.subarray(0, 2), stored, zeros.subarray(2)),
      );
    },
    refusal: STREAM_REFUSED,
  },
  {
    form: "encrypted, RC4, empty user password",
    build: () =>
      attachmentBomb(
        "<< /Type /EmbeddedFile /Filter /FlateDecode /Length {len} >>",
        bomb(),
        { encrypt: { cipher: "RC4" } },
      ),
    refusal: ATTACHMENT_REFUSED,
  },
  {
    form: "encrypted, AES-128, empty user password",
    build: () =>
      contentBomb("<< /Filter /FlateDecode /Length {len} >>", bomb(), {
        encrypt: { cipher: "AESV2" },
      }),
    refusal: STREAM_REFUSED,
  },
  {
    form: "/Subtype /Image on a content stream",
    build: () =>
      contentBomb("<< /Subtype /Image /Filter /FlateDecode /Length {len} >>"),
    refusal: STREAM_REFUSED,
  },
  {
    form: "/Subtype /Image on an object stream",
    build: () =>
      writePdf([
        ...pageObjects({}),
        {
          dict: "<< /Type /ObjStm /Subtype /Image /Width 10 /Height 10 /N 1 /First 4 /Filter /FlateDecode /Length {len} >>",
          data: bomb(),
        },
      ]),
    refusal: STREAM_REFUSED,
  },
  {
    form: "image with a Flate bomb before /DCTDecode",
    build: () =>
      writePdf([
        ...pageObjects({
          contents: " /Contents 4 0 R",
          resources: " /Resources << /XObject << /Im0 5 0 R >> >>",
        }),
        {
          dict: "<< /Length {len} >>",
          data: encoder.encode("q 100 0 0 100 0 0 cm /Im0 Do Q"),
        },
        {
          dict: "<< /Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode] /Length {len} >>",
          data: bomb(),
        },
      ]),
    refusal: STREAM_REFUSED,
  },
  {
    form: "image, Flate without image decoder, far past its size",
    build: () =>
      writePdf([
        ...pageObjects({
          contents: " /Contents 4 0 R",
          resources: " /Resources << /XObject << /Im0 5 0 R >> >>",
        }),
        {
          dict: "<< /Length {len} >>",
          data: encoder.encode("q 100 0 0 100 0 0 cm /Im0 Do Q"),
        },
        {
          dict: "<< /Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length {len} >>",
          data: bomb(),
        },
      ]),
    refusal: STREAM_REFUSED,
  },
  {
    form: "inline image with abbreviated filters",
    build: () => {
      const content = concat(
        encoder.encode(
          "q 100 0 0 100 0 0 cm BI /W 100 /H 100 /CS /RGB /BPC 8 /F [/AHx /Fl] ID ",
        ),
        encoder.encode(Buffer.from(bomb()).toString("hex")),
        encoder.encode(">\nEI Q"),
      );
      return contentBomb(
        "<< /Filter /FlateDecode /Length {len} >>",
        zlibSync(content),
      );
    },
    refusal: STREAM_REFUSED,
  },
  {
    form: "content stream dressed as a large image, an inline image bomb inside",
    build: () => {
      const content = concat(
        encoder.encode("BI /W 10 /H 10 /CS /G /BPC 8 /F [/AHx /Fl] ID "),
        encoder.encode(Buffer.from(bomb()).toString("hex")),
        encoder.encode(">\nEI"),
      );
      return contentBomb(
        "<< /Subtype /Image /Width 4000 /Height 4000 /ColorSpace /DeviceRGB /Filter /FlateDecode /Length {len} >>",
        zlibSync(content),
      );
    },
    refusal: STREAM_REFUSED,
  },
  {
    form: "image whose soft mask is the bomb",
    build: () =>
      writePdf([
        ...pageObjects({
          contents: " /Contents 4 0 R",
          resources: " /Resources << /XObject << /Im0 5 0 R >> >>",
        }),
        {
          dict: "<< /Length {len} >>",
          data: encoder.encode("q 100 0 0 100 0 0 cm /Im0 Do Q"),
        },
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R /Length 1 >>\nstream\n\0\nendstream",
        {
          dict: "<< /Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length {len} >>",
          data: bomb(),
        },
      ]),
    refusal: STREAM_REFUSED,
  },
  {
    form: "attachment: Flate stage wrapping a 28000x28000 JPEG",
    build: () =>
      attachmentBomb(
        "<< /Type /EmbeddedFile /Filter [/FlateDecode /DCTDecode] /Length {len} >>",
        zlibSync(jpegHeader(28000, 28000)),
      ),
    refusal: ATTACHMENT_REFUSED,
  },
  {
    form: "attachment without /Type, named only by its file specification",
    build: () => attachmentBomb("<< /Filter /FlateDecode /Length {len} >>"),
    refusal: ATTACHMENT_REFUSED,
  },
  {
    form: "bomb's length in an object stream, cross-reference stream",
    build: async () => {
      const data = bomb();
      return writePdf(
        [
          ...pageObjects({ contents: " /Contents 4 0 R" }),
          { dict: "<< /Filter /FlateDecode /Length 5 0 R >>", data },
          String(data.length),
        ],
        { packed: [2, 3, 5] },
      );
    },
    refusal: STREAM_REFUSED,
  },
  // One row per filter stage.
  {
    form: "stage FlateDecode, back reference before the first byte",
    // pdf.js's inflater fills such a reference with zeros where zlib stops.
    build: () =>
      contentBomb(
        "<< /Filter /FlateDecode /Length {len} >>",
        backReferencesOnly(256 * 1048576),
      ),
    refusal: STREAM_REFUSED,
  },
  {
    form: "stage LZWDecode",
    build: () =>
      contentBomb(
        "<< /Filter /LZWDecode /Length {len} >>",
        lzwEncode(new Uint8Array(40 * 1048576)),
      ),
    refusal: STREAM_REFUSED,
  },
  {
    form: "stage LZWDecode, growing repeat codes",
    build: () =>
      contentBomb("<< /Filter /LZWDecode /Length {len} >>", lzwRepeats(8)),
    refusal: STREAM_REFUSED,
  },
  {
    form: "stage RunLengthDecode before FlateDecode",
    build: () =>
      contentBomb(
        "<< /Filter [/RunLengthDecode /FlateDecode] /Length {len} >>",
        runLengthOf(bomb()),
      ),
    refusal: STREAM_REFUSED,
  },
  {
    form: "stage ASCIIHexDecode before FlateDecode",
    build: () =>
      contentBomb(
        "<< /Filter [/AHx /Fl] /Length {len} >>",
        encoder.encode(Buffer.from(bomb()).toString("hex") + ">"),
      ),
    refusal: STREAM_REFUSED,
  },
  {
    form: "stage ASCII85Decode before FlateDecode",
    build: () =>
      contentBomb("<< /Filter [/A85 /Fl] /Length {len} >>", ascii85Of(bomb())),
    refusal: STREAM_REFUSED,
  },
  {
    form: "stage FlateDecode twice",
    build: () =>
      contentBomb(
        "<< /Filter [/FlateDecode /FlateDecode] /Length {len} >>",
        zlibSync(bomb()),
      ),
    refusal: STREAM_REFUSED,
  },
  {
    form: "stage FlateDecode with PNG predictor",
    build: () =>
      contentBomb(
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 100 >> /Length {len} >>",
      ),
    refusal: STREAM_REFUSED,
  },
];

/** LZW codes that pdf.js reads as ever longer repeats of one byte: quadratic output. */
function lzwRepeats(runs: number): Uint8Array {
  const { write, bytes } = msbBitWriter();
  // Each run grows the repeat until the code table is full, then clears it.
  for (let run = 0; run < runs; run++) {
    write(65, 9);
    let next = 258;
    while (next < 4095) {
      const width = Math.min(12, Math.floor(Math.log2(next + 1)) + 1);
      write((1 << width) - 1, width);
      next++;
    }
    write(256, 12);
  }
  return bytes();
}

function runLengthOf(data: Uint8Array): Uint8Array {
  const out: number[] = [];
  for (let at = 0; at < data.length; at += 128) {
    const piece = data.subarray(at, at + 128);
    out.push(piece.length - 1, ...piece);
  }
  out.push(128);
  return Uint8Array.from(out);
}

function ascii85Of(data: Uint8Array): Uint8Array {
  let text = "";
  for (let at = 0; at < data.length; at += 4) {
    const group = data.subarray(at, at + 4);
    const padded = new Uint8Array(4);
    padded.set(group);
    let value =
      ((padded[0]! << 24) |
        (padded[1]! << 16) |
        (padded[2]! << 8) |
        padded[3]!) >>>
      0;
    if (value === 0 && group.length === 4) {
      text += "z";
      continue;
    }
    const digits: string[] = [];
    for (let n = 0; n < 5; n++) {
      digits.unshift(String.fromCharCode((value % 85) + 33));
      value = Math.floor(value / 85);
    }
    text += digits.slice(0, group.length + 1).join("");
  }
  return encoder.encode(`${text}~>`);
}

/** A zlib stream of fixed-code matches at distance 1 with no byte before them. */
export function backReferencesOnly(count: number): Uint8Array {
  const out: number[] = [0x78, 0x01];
  let current = 0;
  let used = 0;
  const bit = (b: number) => {
    current |= b << used;
    if (++used === 8) {
      out.push(current);
      current = 0;
      used = 0;
    }
  };
  const code = (value: number, length: number) => {
    for (let n = length - 1; n >= 0; n--) bit((value >> n) & 1);
  };
  bit(1); // last block
  bit(1); // fixed codes (01, low bit first)
  bit(0);
  for (let n = 0; n < Math.ceil(count / 258); n++) {
    code(0b11000101, 8); // length 258
    code(0, 5); // distance 1
  }
  code(0, 7); // end of block
  if (used > 0) out.push(current);
  return Uint8Array.from(out);
}

/**
 * One page of `count` RGB images of `side` pixels a side, each its own object and
 * each within pdf.js's 16-megapixel limit: legal, and small (the images are black).
 */
export function manyImagesPage(
  count: number,
  side: number,
): Promise<Uint8Array> {
  const image = deflatedZeros(side * side * 3);
  const names = Array.from(
    { length: count },
    (_, index) => `/Im${index} ${5 + index} 0 R`,
  );
  const draw = Array.from(
    { length: count },
    (_, index) =>
      `q 2 0 0 2 ${index % 100} ${Math.floor(index / 100) * 2} cm /Im${index} Do Q`,
  );
  return writePdf([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << ${names.join(" ")} >> >> >>`,
    { dict: "<< /Length {len} >>", data: encoder.encode(draw.join("\n")) },
    ...Array.from({ length: count }, () => ({
      dict: `<< /Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length {len} >>`,
      data: image,
    })),
  ]);
}

/** One page and one attachment with the given stream dictionary and data. */
export const withAttachment = (
  dict: string,
  data: Uint8Array,
  options: WriteOptions = {},
) =>
  writePdf(
    [
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 4 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 5 0 R >> >>",
      { dict, data },
    ],
    options,
  );

/** An attachment behind the CCITT filter, which pdf.js cannot decode outside an image. */
export const ccittAttachment = () =>
  withAttachment(
    "<< /Type /EmbeddedFile /Filter /CCITTFaxDecode /Length {len} >>",
    new Uint8Array(64),
  );
