import { zlibSync } from "fflate";

/** One entry of the embedded-files name tree. */
export interface PdfFile {
  /** Key in the name tree; defaults to the name. */
  key?: string;
  /** File entry names by key (UF, F, Unix, Mac, DOS). */
  names?: Partial<Record<"UF" | "F" | "Unix" | "Mac" | "DOS", string>>;
  /** Content, or a count of zero bytes (deflated, so huge files stay small). */
  content?: Uint8Array | { zeros: number };
  /** A file entry without an embedded stream. */
  withoutStream?: boolean;
}

/** A stream of zero bytes, deflated once or twice, so huge ones stay small. */
export interface ZerosStream {
  zeros: number;
  /** Compressed a second time: the filter list names FlateDecode twice. */
  twice?: boolean;
}

export interface PdfSpec {
  pages?: number;
  files?: PdfFile[];
  /** The XMP packet as text, stored as the catalog's metadata stream. */
  xmp?: string;
  /** A metadata stream of zeros instead of an XMP packet. */
  metadataZeros?: ZerosStream;
  /** The first page's content stream. */
  contentZeros?: ZerosStream;
  /** Every page shows its own black RGB image of this many pixels a side, full page. */
  imageSide?: number;
  /** An object nothing refers to: a stream of these bytes, stored as they are (bulk). */
  filler?: Uint8Array;
}

function zerosStream(dict: string, { zeros, twice }: ZerosStream) {
  return twice
    ? {
        dict: `${dict} /Filter [/FlateDecode /FlateDecode]`,
        data: zlibSync(deflatedZeros(zeros)),
      }
    : { dict: `${dict} /Filter /FlateDecode`, data: deflatedZeros(zeros) };
}

const encoder = new TextEncoder();

/** A PDF text string: literal for printable ASCII, else UTF-16BE with byte order mark. */
function pdfString(text: string): string {
  if (/^[\x20-\x7e]*$/.test(text))
    return `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;
  let hex = "FEFF";
  for (let index = 0; index < text.length; index++) {
    hex += text.charCodeAt(index).toString(16).padStart(4, "0");
  }
  return `<${hex}>`;
}

/** Writes Huffman codes and values into a deflate bit stream, least significant bit first. */
class BitWriter {
  private readonly bytes: number[] = [];
  private current = 0;
  private used = 0;

  /** A value of `count` bits, low bit first (lengths, extra bits). */
  value(value: number, count: number): void {
    for (let bit = 0; bit < count; bit++) this.bit((value >> bit) & 1);
  }

  /** A Huffman code, high bit first. */
  code(code: number, length: number): void {
    for (let bit = length - 1; bit >= 0; bit--) this.bit((code >> bit) & 1);
  }

  bit(bit: number): void {
    this.current |= bit << this.used;
    if (++this.used === 8) this.flushByte();
  }

  /** Pads to the next byte and appends whole bytes. */
  align(...bytes: number[]): void {
    if (this.used > 0) this.flushByte();
    this.bytes.push(...bytes);
  }

  finish(): Uint8Array {
    return Uint8Array.from(this.bytes);
  }

  private flushByte(): void {
    this.bytes.push(this.current);
    this.current = 0;
    this.used = 0;
  }
}

const MAX_MATCH = 258;
/** Matches per deflate block, so no block decodes to much more than 64 MiB. */
const MATCHES_PER_BLOCK = 260000;

/**
 * A zlib stream of `count` zero bytes, written directly: each block repeats the longest
 * match at distance 1 with two-bit codes, so 2 GiB take about 2 MB and no time to make.
 */
export function deflatedZeros(count: number): Uint8Array {
  const out = new BitWriter();
  out.align(0x78, 0x01);
  // Literal/length codes: 285 (match of 258) "0", literal 0 "10", end of block "11";
  // the one distance code (distance 1) "0".
  const block = (literals: number, matches: number) => {
    out.value(0, 1); // not the last block
    out.value(2, 2); // dynamic Huffman codes
    out.value(286 - 257, 5);
    out.value(1 - 1, 5);
    out.value(18 - 4, 4);
    // code length code lengths in their fixed order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
    for (const length of [0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2])
      out.value(length, 3);
    // code lengths: 0:2, 1-255:0, 256:2, 257-284:0, 285:1, distance 0:1
    // with code length codes 18 "0", 1 "10", 2 "11"
    out.code(0b11, 2);
    out.code(0, 1);
    out.value(138 - 11, 7);
    out.code(0, 1);
    out.value(117 - 11, 7);
    out.code(0b11, 2);
    out.code(0, 1);
    out.value(28 - 11, 7);
    out.code(0b10, 2);
    out.code(0b10, 2);
    for (let index = 0; index < literals; index++) out.code(0b10, 2);
    for (let index = 0; index < matches; index++) out.code(0b00, 2);
    out.code(0b11, 2);
    // an empty stored block brings the next block onto a byte boundary
    out.value(0, 3);
    out.align(0x00, 0x00, 0xff, 0xff);
  };
  if (count > 0) {
    let matches = Math.floor((count - 1) / MAX_MATCH);
    block(1 + ((count - 1) % MAX_MATCH), 0);
    for (; matches > 0; matches -= MATCHES_PER_BLOCK)
      block(0, Math.min(matches, MATCHES_PER_BLOCK));
  }
  out.value(1, 1); // last block: stored and empty
  out.value(0, 2);
  // Adler-32 of zeros: a stays 1, b adds 1 per byte.
  const b = count % 65521;
  out.align(0x00, 0x00, 0xff, 0xff, b >>> 8, b & 0xff, 0x00, 0x01);
  return out.finish();
}

/** Writes a small, well-formed PDF 1.7 file with the given pages, attachments and XMP. */
export function buildPdf({
  pages = 1,
  files = [],
  xmp,
  metadataZeros,
  contentZeros,
  imageSide,
  filler,
}: PdfSpec = {}): Uint8Array {
  const objects: (string | { dict: string; data: Uint8Array })[] = [];
  const add = (object: string | { dict: string; data: Uint8Array }): number => {
    objects.push(object);
    return objects.length;
  };
  const catalog = add("");
  const pageTree = add("");
  const pageRefs: number[] = [];
  for (let index = 0; index < pages; index++) {
    let contents =
      index === 0 && contentZeros !== undefined
        ? ` /Contents ${add(zerosStream("<<", contentZeros))} 0 R`
        : "";
    if (imageSide !== undefined) {
      const image = add({
        dict:
          `<< /Type /XObject /Subtype /Image /Width ${imageSide} /Height ${imageSide}` +
          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
        data: deflatedZeros(imageSide * imageSide * 3),
      });
      const draw = add({
        dict: "<<",
        data: encoder.encode("q 595 0 0 842 0 0 cm /Im0 Do Q"),
      });
      contents = ` /Contents ${draw} 0 R /Resources << /XObject << /Im0 ${image} 0 R >> >>`;
    }
    pageRefs.push(
      add(
        `<< /Type /Page /Parent ${pageTree} 0 R /MediaBox [0 0 595 842]${contents} >>`,
      ),
    );
  }
  objects[pageTree - 1] =
    `<< /Type /Pages /Kids [${pageRefs.map((ref) => `${ref} 0 R`).join(" ")}] /Count ${pages} >>`;

  const names: string[] = [];
  files.forEach((file, index) => {
    const fileNames = file.names ?? { F: `anlage-${index + 1}.bin` };
    let embedded = "";
    if (!file.withoutStream) {
      const content = file.content ?? new Uint8Array(0);
      const stream =
        content instanceof Uint8Array
          ? {
              dict: "<< /Type /EmbeddedFile /Filter /FlateDecode",
              data: zlibSync(content),
            }
          : {
              dict: "<< /Type /EmbeddedFile /Filter /FlateDecode",
              data: deflatedZeros(content.zeros),
            };
      embedded = ` /EF << /F ${add(stream)} 0 R >>`;
    }
    const entries = Object.entries(fileNames)
      .map(([entry, value]) => `/${entry} ${pdfString(value)}`)
      .join(" ");
    const spec = add(`<< /Type /Filespec ${entries}${embedded} >>`);
    const key =
      file.key ?? fileNames.UF ?? fileNames.F ?? `anlage-${index + 1}`;
    names.push(`${pdfString(key)} ${spec} 0 R`);
  });

  let catalogDict = `<< /Type /Catalog /Pages ${pageTree} 0 R`;
  if (names.length > 0)
    catalogDict += ` /Names << /EmbeddedFiles << /Names [${names.join(" ")}] >> >>`;
  if (xmp !== undefined) {
    catalogDict += ` /Metadata ${add({ dict: "<< /Type /Metadata /Subtype /XML", data: encoder.encode(xmp) })} 0 R`;
  } else if (metadataZeros !== undefined) {
    catalogDict += ` /Metadata ${add(zerosStream("<< /Type /Metadata /Subtype /XML", metadataZeros))} 0 R`;
  }
  objects[catalog - 1] = `${catalogDict} >>`;
  if (filler !== undefined) add({ dict: "<<", data: filler });

  const chunks: Uint8Array[] = [
    encoder.encode("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"),
  ];
  let length = chunks[0]!.length;
  const offsets: number[] = [];
  const push = (chunk: Uint8Array) => {
    chunks.push(chunk);
    length += chunk.length;
  };
  objects.forEach((object, index) => {
    offsets.push(length);
    if (typeof object === "string") {
      push(encoder.encode(`${index + 1} 0 obj\n${object}\nendobj\n`));
    } else {
      push(
        encoder.encode(
          `${index + 1} 0 obj\n${object.dict} /Length ${object.data.length} >>\nstream\n`,
        ),
      );
      push(object.data);
      push(encoder.encode("\nendstream\nendobj\n"));
    }
  });
  const xref = length;
  const table = offsets
    .map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`)
    .join("");
  push(
    encoder.encode(
      `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${table}` +
        `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`,
    ),
  );
  const pdf = new Uint8Array(length);
  let offset = 0;
  for (const chunk of chunks) {
    pdf.set(chunk, offset);
    offset += chunk.length;
  }
  return pdf;
}

/** An XMP packet whose rdf:Description holds the given properties as child elements. */
export function xmpPacket(
  properties: [string, string][],
  descriptionAttributes = "",
): string {
  const namespaces =
    'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" ' +
    'xmlns:fx="urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#" ' +
    'xmlns:zf="urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#" ' +
    'xmlns:zugferd="urn:zugferd:pdfa:CrossIndustryDocument:invoice:2p0#" ' +
    'xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"';
  const body = properties
    .map(([name, value]) => `<${name}>${value}</${name}>`)
    .join("\n");
  return (
    '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n' +
    `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF ${namespaces}>\n` +
    `<rdf:Description rdf:about="" ${descriptionAttributes}>\n${body}\n</rdf:Description>\n` +
    '</rdf:RDF></x:xmpmeta>\n<?xpacket end="w"?>'
  );
}

/** Writes codes of varying width, most significant bit first, as LZW streams hold them. */
export function msbBitWriter(): {
  write: (code: number, width: number) => void;
  bytes: () => Uint8Array;
} {
  const out: number[] = [];
  let held = 0;
  let bits = 0;
  return {
    write: (code, width) => {
      held = (held << width) | code;
      bits += width;
      while (bits >= 8) {
        bits -= 8;
        out.push((held >>> bits) & 0xff);
      }
      held &= (1 << bits) - 1;
    },
    bytes: () =>
      Uint8Array.from(bits > 0 ? [...out, (held << (8 - bits)) & 0xff] : out),
  };
}

/** LZW as PDF uses it (early change 1): clear code first, EOD last, MSB first. */
export function lzwEncode(bytes: Uint8Array): Uint8Array {
  const { write, bytes: written } = msbBitWriter();
  let table = new Map<number, number>();
  let next = 258;
  // The decoder's table is one entry behind: it adds an entry with each code after the first.
  const width = () => {
    const decoderNext = next === 258 ? 258 : next - 1;
    let w = 9;
    while (decoderNext + 1 >= 1 << w && w < 12) w++;
    return w;
  };
  write(256, 9);
  if (bytes.length > 0) {
    let current = bytes[0]!;
    for (let index = 1; index < bytes.length; index++) {
      const byte = bytes[index]!;
      const key = current * 256 + byte;
      const found = table.get(key);
      if (found !== undefined) {
        current = found;
        continue;
      }
      write(current, width());
      table.set(key, next++);
      if (next === 4095) {
        write(256, width());
        table = new Map();
        next = 258;
      }
      current = byte;
    }
    write(current, width());
    if (next < 4095) next++;
  }
  write(257, width());
  return written();
}
