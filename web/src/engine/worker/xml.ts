/**
 * The only way XML enters the engine: bytes are decoded strictly and texts are parsed
 * only after every construct that could make the parser do unbounded or unexpected work
 * has been refused in linear time. xmldom enforces none of these limits itself.
 */
import { DOMParser, normalizeLineEndings, type Document, type Node } from "@xmldom/xmldom";
import { Limits } from "../shared";
import { LINE_BREAKS, NOT_PLAIN, scanUtf8 } from "./utf8-scan";

const DECODE_TOO_LARGE = "XML-Datei überschreitet das Limit von 8 MiB.";
const TOO_LARGE = "XML-Ressourcenlimit überschritten.";
const DECLARATIONS =
  "DTD, Entity-Deklarationen und Nullzeichen sind aus Sicherheitsgründen nicht erlaubt.";
const PROCESSING_INSTRUCTION = "XML-Verarbeitungsanweisungen sind nicht erlaubt.";
const MALFORMED = "XML ist nicht wohlgeformt.";
const TOO_MANY_NODES = "XML enthält zu viele Knoten.";
const TOO_MANY_ATTRIBUTES = "XML enthält zu viele Attribute pro Element.";
const NAME_TOO_LONG = "XML-Element- oder Attributname ist zu lang.";
const TOO_DEEP_OR_MANY = "XML ist zu tief verschachtelt oder enthält zu viele Elemente.";
const NOT_WELL_FORMED =
  "XML ist nicht wohlgeformt. Bitte die Originaldatei beim Aussteller prüfen lassen.";
const TOO_DEEP = "XML ist zu tief verschachtelt.";
/** In place of the decoder's own text, which each webview words differently (and in English). */
const UNDECODABLE = "Die Datei enthält Zeichen, die in ihrer Kodierung ungültig sind.";

const SUPPORTED_ENCODINGS = new Set(["utf-8", "utf8", "utf-16", "utf-16le", "utf-16be"]);
const DECLARATION_WINDOW = 200;
// In JavaScript patterns \s is exactly our white space: the ASCII controls 9-13, space,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
const DECLARED_ENCODING = /<\?xml[^?]*?encoding\s*=\s*["']([^"']+)/i;
const XML_DECLARATION = /<\?xml[\s?]/iy;

const BOM = 0xfeff;
const ELEMENT_NODE = 1;

/**
 * A decoded text with what the pass over its bytes already showed, so that the parse
 * need not measure the text again.
 */
export interface DecodedXml {
  readonly text: string;
  /**
   * Only for a text from UTF-8 that holds no control character but tab, line feed and
   * carriage return and neither U+FFFE nor U+FFFF: the length of its UTF-8 form, and
   * whether it holds a line break that the parser turns into a line feed.
   */
  readonly plain?: { readonly utf8Length: number; readonly lineBreaks: boolean };
}

/** Decodes the bytes of an XML file; the encoding comes from the first two bytes only. */
export function decodeXmlBytes(bytes: Uint8Array): string {
  return decodeXml(bytes).text;
}

/** The same, with what the bytes showed about the text. */
export function decodeXml(bytes: Uint8Array): DecodedXml {
  if (bytes.length > Limits.xmlBytes) throw new Error(DECODE_TOO_LARGE);
  const [first, second] = bytes;
  let encoding = "utf-8";
  if ((first === 0xff && second === 0xfe) || (first === 0x3c && second === 0x00)) {
    encoding = "utf-16le";
  } else if ((first === 0xfe && second === 0xff) || (first === 0x00 && second === 0x3c)) {
    encoding = "utf-16be";
  }
  // fatal: an invalid sequence throws instead of being replaced; the decoder drops one BOM.
  let text: string;
  try {
    text = new TextDecoder(encoding, { fatal: true }).decode(bytes);
  } catch {
    throw new Error(UNDECODABLE);
  }
  // Each mark the text lost took three bytes of UTF-8.
  let marks = first === 0xef && second === 0xbb && bytes[2] === 0xbf ? 1 : 0;
  if (text.charCodeAt(0) === BOM) {
    text = text.slice(1);
    marks++;
  }

  const declared = DECLARED_ENCODING.exec(text.slice(0, DECLARATION_WINDOW));
  if (declared) {
    const name = (declared[1] ?? "").toLowerCase();
    if (!SUPPORTED_ENCODINGS.has(name)) {
      throw new Error(
        `Nicht unterstützte XML-Kodierung: ${name}. Bitte UTF-8 oder UTF-16 verwenden.`,
      );
    }
  }
  if (encoding !== "utf-8") return { text };
  const found = scanUtf8(bytes);
  if (found & NOT_PLAIN) return { text };
  return {
    text,
    plain: { utf8Length: bytes.length - 3 * marks, lineBreaks: (found & LINE_BREAKS) !== 0 },
  };
}

/** What a text other than an invoice may be read under. */
export interface XmlReadOptions {
  /** Most nodes, in place of the invoice's own limit. */
  nodes?: number;
  /**
   * Elements, by the local names from the root down to them, whose content is
   * checked as markup but left out of the tree and of the node count: a part that
   * nothing reads and only the byte limit bounds.
   */
  skipContent?: (localNames: readonly string[]) => boolean;
}

/** Parses a text as namespace-aware XML under the engine's limits. */
export function parseXmlSafely(
  input: string | DecodedXml,
  maximum: number = Limits.xmlBytes,
  options: XmlReadOptions = {},
): Document {
  const decoded = typeof input === "string" ? { text: input } : input;
  const { text } = decoded;
  const nodes = options.nodes ?? Limits.xmlNodes;
  if (text.length > maximum) throw new Error(TOO_LARGE);
  const { plain } = decoded;
  const measured =
    plain === undefined
      ? measure(text, maximum)
      : { tooLarge: plain.utf8Length > maximum, forbidden: false, closerLook: false };
  if (measured.tooLarge) throw new Error(TOO_LARGE);

  // The measure found no NUL when it found nothing that needs a closer look.
  if ((measured.closerLook && text.indexOf("\u0000") !== -1) || hasDeclaration(text)) {
    throw new Error(DECLARATIONS);
  }
  if (hasProcessingInstruction(text)) throw new Error(PROCESSING_INSTRUCTION);

  const scanned = preScan(text, nodes, options.skipContent);
  // xmldom accepts characters that XML forbids, literally or as character references;
  // a conforming parser refuses the document.
  if (measured.forbidden || scanned.forbiddenReference || scanned.badComment) {
    throw new Error(NOT_WELL_FORMED);
  }

  const parsed = withoutRanges(text, scanned.left);
  const document = parse(
    parsed.charCodeAt(0) === BOM ? parsed.slice(1) : parsed,
    plain?.lineBreaks ?? LINE_BREAK.test(parsed),
  );
  walkTree(document, nodes);
  return document;
}

// The characters that need a closer look: controls XML forbids, surrogates (paired or
// not) and the two non-characters at the end of the plane.
// eslint-disable-next-line no-control-regex
const NEEDS_CLOSER_LOOK = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ud800-\udfff\ufffe\uffff]/;

interface Measured {
  tooLarge: boolean;
  forbidden: boolean;
  /** The text holds a control character, a surrogate or a non-character. */
  closerLook: boolean;
}

/**
 * Whether the text's UTF-8 form (an unpaired surrogate counts three bytes) is longer
 * than `maximum`, and whether the text holds a character outside XML's Char set.
 */
function measure(text: string, maximum: number): Measured {
  // The common case in native scans: no surrogate, so each code unit is one to three
  // bytes, and the encoder's length is exact.
  if (!NEEDS_CLOSER_LOOK.test(text)) {
    const tooLarge = text.length * 3 > maximum && utf8Length(text) > maximum;
    return { tooLarge, forbidden: false, closerLook: false };
  }
  return { ...measureEach(text, maximum), closerLook: true };
}

/** Code units per step of the UTF-8 count; each takes at most three bytes without surrogates. */
const COUNT_CHUNK = 65536;
let countBuffer: Uint8Array | undefined;
const utf8Encoder = new TextEncoder();

/** The UTF-8 length of a text without surrogates, encoded a chunk at a time into one buffer. */
function utf8Length(text: string): number {
  countBuffer ??= new Uint8Array(COUNT_CHUNK * 3);
  let bytes = 0;
  for (let start = 0; start < text.length; start += COUNT_CHUNK) {
    bytes += utf8Encoder.encodeInto(
      text.substring(start, start + COUNT_CHUNK),
      countBuffer,
    ).written;
  }
  return bytes;
}

/** The same, one code unit at a time, stopping once the length passes `stopAfter`. */
function measureEach(text: string, stopAfter: number): { tooLarge: boolean; forbidden: boolean } {
  let bytes = 0;
  let forbidden = false;
  const length = text.length;
  for (let i = 0; i < length && bytes <= stopAfter; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) {
      bytes += 1;
      if (c < 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d) forbidden = true;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (c >= 0xd800 && c <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else {
        bytes += 3;
        forbidden = true;
      }
    } else {
      bytes += 3;
      if (c >= 0xfffe || (c >= 0xdc00 && c <= 0xdfff)) forbidden = true;
    }
  }
  return { tooLarge: bytes > stopAfter, forbidden };
}

/** "<!", optional white space, then DOCTYPE or ENTITY in any case as a whole word. */
function hasDeclaration(text: string): boolean {
  for (let at = text.indexOf("<!"); at !== -1; at = text.indexOf("<!", at + 2)) {
    let p = at + 2;
    while (p < text.length && isWhiteSpace(text.charCodeAt(p))) p++;
    for (const word of ["doctype", "entity"]) {
      if (text.slice(p, p + word.length).toLowerCase() === word) {
        const next = text.charCodeAt(p + word.length);
        if (!isWordCharacter(next)) return true;
      }
    }
  }
  return false;
}

function isWordCharacter(c: number): boolean {
  return (
    (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || c === 0x5f
  );
}

/**
 * Comments longer than this are emptied before parsing. xmldom matches a comment with
 * a regular expression whose backtracking costs WebKit's engine about a millisecond per
 * 3,000 characters and gives up on a few MiB; a comment of ordinary length costs
 * nothing, and leaving it saves a copy of the whole text.
 */
const LONG_COMMENT = 4096;

/**
 * The text for the parser with every long comment and every skipped content emptied;
 * the comments were checked in the pre-scan, and nothing reads their text.
 */
function withoutRanges(text: string, ranges: readonly number[]): string {
  if (ranges.length === 0) return text;
  const parts: string[] = [];
  let from = 0;
  for (let i = 0; i < ranges.length; i += 2) {
    parts.push(text.slice(from, ranges[i]));
    from = ranges[i + 1]!;
  }
  parts.push(text.slice(from));
  return parts.join("");
}

/** A "<?" that is not an XML declaration and is closed by a later "?>". */
function hasProcessingInstruction(text: string): boolean {
  let at = text.indexOf("<?");
  while (at !== -1) {
    XML_DECLARATION.lastIndex = at;
    if (!XML_DECLARATION.test(text)) break;
    at = text.indexOf("<?", at + 2);
  }
  return at !== -1 && text.indexOf("?>", at + 2) !== -1;
}

function isWhiteSpace(c: number): boolean {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === BOM
  );
}

interface Scanned {
  /** A character reference in text or in an attribute value names a character XML forbids. */
  forbiddenReference: boolean;
  /** A comment holds "--" or ends in "-", which the parser refuses. */
  badComment: boolean;
  /** Start and end of each long comment's text and each skipped content, in text order. */
  left: number[];
}

/**
 * One lexical pass over the markup: nesting, items, name runs and attributes per tag.
 * Every search resumes where the last one ended.
 */
function preScan(
  text: string,
  nodes: number,
  skipContent?: (localNames: readonly string[]) => boolean,
): Scanned {
  const length = text.length;
  let open = 0;
  let items = 0;
  let forbiddenReference = false;
  let badComment = false;
  const left: number[] = [];
  // Only with skipContent: the open elements' names, and the skipped element's depth and
  // content start while inside one (the parser never sees its end tags, so they are matched here).
  const names: string[] = [];
  let skippedDepth = 0;
  let skippedFrom = 0;
  let amp = text.indexOf("&");
  // The next "<" once a quoted value has looked for it; `length` when there is none.
  let nextLt = -1;
  const findLt = (from: number): number => {
    const at = text.indexOf("<", from);
    return at === -1 ? length : at;
  };

  // Checks the references in text or a quoted value up to `end`.
  const referencesUpTo = (end: number): void => {
    while (amp !== -1 && amp < end) {
      if (isForbiddenReference(text, amp)) {
        forbiddenReference = true;
        amp = -1;
        return;
      }
      amp = text.indexOf("&", amp + 1);
    }
  };
  // Passes over markup, where "&" is no reference.
  const skipReferencesTo = (position: number): void => {
    if (amp !== -1 && amp < position) amp = text.indexOf("&", position);
  };

  let position = 0;
  for (;;) {
    const lt = nextLt >= position ? nextLt : findLt(position);
    if (lt === length) break;
    referencesUpTo(lt);

    const terminator = text.startsWith("<!--", lt)
      ? "-->"
      : text.startsWith("<![CDATA[", lt)
        ? "]]>"
        : text.startsWith("<?", lt)
          ? "?>"
          : undefined;
    if (terminator !== undefined) {
      const end = text.indexOf(terminator, lt + 2);
      if (end === -1) throw new Error(MALFORMED);
      if (terminator === "-->") {
        // The first "--" after "<!--" must be the terminator's own.
        const inner = lt + 4;
        if (end < inner || text.indexOf("--", inner) < end) badComment = true;
        else if (skippedDepth === 0 && end - inner > LONG_COMMENT) left.push(inner, end);
      }
      position = end + terminator.length;
      skipReferencesTo(position);
      if (skippedDepth === 0 && ++items > nodes) throw new Error(TOO_MANY_NODES);
      continue;
    }

    const endTag = text.charCodeAt(lt + 1) === 0x2f;
    let p = endTag ? lt + 2 : lt + 1;
    let run = 0;
    let attributes = 0;
    for (;;) {
      if (p >= length) throw new Error(MALFORMED);
      const c = text.charCodeAt(p);
      if (c === 0x3e) break;
      if (c === 0x3c) throw new Error(MALFORMED);
      if (c === 0x22 || c === 0x27) {
        const close = text.indexOf(c === 0x22 ? '"' : "'", p + 1);
        // Without its closing quote the value runs into a "<" or the end of the text.
        if (close === -1) throw new Error(MALFORMED);
        if (nextLt <= p) nextLt = findLt(p + 1);
        if (nextLt < close) throw new Error(MALFORMED);
        skipReferencesTo(p + 1);
        referencesUpTo(close);
        run = 0;
        p = close + 1;
        continue;
      }
      if (c === 0x3d) {
        if (++attributes > Limits.xmlAttributes) throw new Error(TOO_MANY_ATTRIBUTES);
        run = 0;
      } else if (c === 0x2f || isWhiteSpace(c)) {
        run = 0;
      } else if (++run > Limits.xmlNameLength) {
        throw new Error(NAME_TOO_LONG);
      }
      p++;
    }

    const selfClosing = !endTag && text.charCodeAt(p - 1) === 0x2f;
    if (endTag) {
      open--;
    } else {
      if (open + 1 > Limits.xmlDepth) throw new Error(TOO_DEEP_OR_MANY);
      if (!selfClosing) open++;
    }
    if (open < 0) throw new Error(TOO_DEEP_OR_MANY);
    if (skipContent !== undefined) {
      const name = tagName(text, endTag ? lt + 2 : lt + 1, p);
      if (endTag) {
        if (names.pop() !== name) throw new Error(MALFORMED);
        if (skippedDepth !== 0 && open === skippedDepth - 1) {
          left.push(skippedFrom, lt);
          skippedDepth = 0;
        }
      } else if (!selfClosing) {
        names.push(name);
      }
    }
    // The skipped element's own tags count; what it holds does not.
    if (skippedDepth === 0) {
      if (++items > nodes) throw new Error(TOO_DEEP_OR_MANY);
      if (
        skipContent !== undefined &&
        !endTag &&
        !selfClosing &&
        skipContent(names.map(localName))
      ) {
        skippedDepth = open;
        skippedFrom = p + 1;
      }
    }
    position = p + 1;
    skipReferencesTo(position);
  }
  referencesUpTo(length);
  return { forbiddenReference, badComment, left };
}

/** A well-formed character reference at `at` ("&#...;") to a character outside XML's Char set. */
function isForbiddenReference(text: string, at: number): boolean {
  if (text.charCodeAt(at + 1) !== 0x23) return false;
  const hex = text.charCodeAt(at + 2) === 0x78;
  let p = hex ? at + 3 : at + 2;
  const first = p;
  let value = 0;
  for (; ; p++) {
    const c = text.charCodeAt(p);
    let digit: number;
    if (c >= 0x30 && c <= 0x39) digit = c - 0x30;
    else if (hex && c >= 0x61 && c <= 0x66) digit = c - 0x57;
    else if (hex && c >= 0x41 && c <= 0x46) digit = c - 0x37;
    else break;
    // Anything past the last code point stays past it; no overflow on long digit runs.
    value = Math.min(value * (hex ? 16 : 10) + digit, 0x110000);
  }
  // A malformed reference is left to the parser, which refuses it.
  if (p === first || text.charCodeAt(p) !== 0x3b) return false;
  return !(
    value === 0x09 ||
    value === 0x0a ||
    value === 0x0d ||
    (value >= 0x20 && value <= 0xd7ff) ||
    (value >= 0xe000 && value <= 0xfffd) ||
    (value >= 0x10000 && value <= 0x10ffff)
  );
}

/** What the parser's line-end normalisation changes. */
const LINE_BREAK = /[\r\u0085\u2028\u2029]/;

function parse(text: string, lineBreaks: boolean): Document {
  let document: Document;
  try {
    document = new DOMParser({
      // Nothing reads line and column numbers; counting them is a pass of its own.
      locator: false,
      // Its two replacing passes change nothing in a text without such a line break.
      normalizeLineEndings: lineBreaks ? normalizeLineEndings : (source) => source,
      // Warnings too: unquoted or valueless attributes and U+FFFD arrive only as warnings.
      onError: (level, message) => {
        throw new Error(`${level}: ${message}`);
      },
    }).parseFromString(text, "application/xml");
  } catch {
    throw new Error(NOT_WELL_FORMED);
  }
  if (!document.documentElement) throw new Error(NOT_WELL_FORMED);
  return document;
}

/** The qualified name of the tag whose name begins at `from`; the tag ends at `end`. */
function tagName(text: string, from: number, end: number): string {
  let p = from;
  while (p < end) {
    const c = text.charCodeAt(p);
    if (c === 0x2f || isWhiteSpace(c)) break;
    p++;
  }
  return text.slice(from, p);
}

function localName(qualified: string): string {
  return qualified.slice(qualified.indexOf(":") + 1);
}

/** Counts the child nodes below the root and their depth, with a stack instead of recursion. */
function walkTree(document: Document, nodes: number): void {
  const root = document.documentElement;
  if (!root) return;
  const stack: Node[] = [root];
  const levels: number[] = [1];
  let count = 0;
  for (;;) {
    const element = stack.pop();
    const level = levels.pop();
    if (element === undefined || level === undefined) return;
    if (level > Limits.xmlDepth) throw new Error(TOO_DEEP);
    for (let child = element.firstChild; child !== null; child = child.nextSibling) {
      if (++count > nodes) throw new Error(TOO_MANY_NODES);
      if (child.nodeType === ELEMENT_NODE) {
        stack.push(child);
        levels.push(level + 1);
      }
    }
  }
}
