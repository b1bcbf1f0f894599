import { describe, expect, it } from "vitest";
import { decodeXml, decodeXmlBytes, parseXmlSafely } from "./xml";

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

const MiB = 1048576;

/** The message of the error `run` throws, exactly; "no error" when it returns. */
function messageOf(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    return (error as Error).message;
  }
  return "no error";
}

const utf8 = (text: string): Uint8Array => new TextEncoder().encode(text);

function utf16(text: string, littleEndian: boolean, bom: boolean): Uint8Array {
  const units = (bom ? "\uFEFF" : "") + text;
  const bytes = new Uint8Array(units.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < units.length; i++) view.setUint16(i * 2, units.charCodeAt(i), littleEndian);
  return bytes;
}

const bytes = (...values: number[]): Uint8Array => Uint8Array.from(values);

const nested = (levels: number, innermost = ""): string =>
  "<a>".repeat(levels) + innermost + "</a>".repeat(levels);

const withAttributes = (count: number, extra = ""): string =>
  `<a${extra}${Array.from({ length: count }, (_, i) => ` x${i}="v=${i}"`).join("")}/>`;

describe("decodeXmlBytes", () => {
  it("decodes exactly 8 MiB and refuses one byte more before decoding", () => {
    expect(decodeXmlBytes(new Uint8Array(8 * MiB).fill(0x20))).toHaveLength(8 * MiB);
    // Invalid UTF-8 throughout: the size message shows the bytes were never decoded.
    const over = new Uint8Array(8 * MiB + 1).fill(0xff);
    expect(messageOf(() => decodeXmlBytes(over))).toBe(DECODE_TOO_LARGE);
  });

  const doc = '<?xml version="1.0"?><a>Grüße €</a>';
  it.each([
    ["UTF-8", utf8(doc)],
    ["UTF-8 with BOM", Uint8Array.from([0xef, 0xbb, 0xbf, ...utf8(doc)])],
    ["UTF-16LE with BOM", utf16(doc, true, true)],
    ["UTF-16LE without BOM", utf16(doc, true, false)],
    ["UTF-16BE with BOM", utf16(doc, false, true)],
    ["UTF-16BE without BOM", utf16(doc, false, false)],
  ])("reads %s", (_, input) => {
    expect(decodeXmlBytes(input)).toBe(doc);
  });

  it.each([
    ["3C 00 3F 00 as UTF-16LE", bytes(0x3c, 0x00, 0x3f, 0x00), "<?"],
    ["00 3C 00 3F as UTF-16BE", bytes(0x00, 0x3c, 0x00, 0x3f), "<?"],
    ["EF BB BF 3C as UTF-8 without the mark", bytes(0xef, 0xbb, 0xbf, 0x3c), "<"],
    ["a single byte as UTF-8", bytes(0x3c), "<"],
    ["no bytes", bytes(), ""],
  ])("takes %s", (_, input, text) => {
    expect(decodeXmlBytes(input)).toBe(text);
  });

  it.each([
    ["an invalid UTF-8 byte", bytes(0x3c, 0x61, 0xff, 0x3e), "utf-8"],
    ["a truncated UTF-8 sequence", bytes(0x3c, 0x61, 0x3e, 0xc3), "utf-8"],
    ["an overlong UTF-8 sequence", bytes(0x3c, 0xc0, 0xbc), "utf-8"],
    ["odd-length UTF-16LE", bytes(0xff, 0xfe, 0x3c, 0x00, 0x61), "utf-16le"],
    ["odd-length UTF-16BE", bytes(0x00, 0x3c, 0x00), "utf-16be"],
    ["an unpaired surrogate in UTF-16LE", bytes(0x3c, 0x00, 0x00, 0xd8, 0x3e, 0x00), "utf-16le"],
  ])("fails on %s with one German message", (_, input, encoding) => {
    expect(messageOf(() => new TextDecoder(encoding, { fatal: true }).decode(input))).not.toBe(
      "no error",
    );
    expect(messageOf(() => decodeXmlBytes(input))).toBe(
      "Die Datei enthält Zeichen, die in ihrer Kodierung ungültig sind.",
    );
  });

  it.each([
    [1, 0],
    [2, 0],
    [3, 1],
    [4, 2],
  ])("of %i leading U+FEFF keeps %i", (marks, kept) => {
    const text = "\uFEFF".repeat(marks) + "<a/>";
    expect(decodeXmlBytes(utf8(text))).toBe("\uFEFF".repeat(kept) + "<a/>");
    expect(decodeXmlBytes(utf16(text, true, false))).toBe("\uFEFF".repeat(kept) + "<a/>");
  });

  it("reads three marks in the end and refuses four", () => {
    const read = (marks: number) =>
      parseXmlSafely(decodeXmlBytes(utf8("\uFEFF".repeat(marks) + "<a>1</a>")));
    expect(read(3).documentElement?.textContent).toBe("1");
    expect(messageOf(() => read(4))).toBe(NOT_WELL_FORMED);
  });

  const unsupported = (name: string) =>
    `Nicht unterstützte XML-Kodierung: ${name}. Bitte UTF-8 oder UTF-16 verwenden.`;
  it.each([
    ['<?xml version="1.0" encoding="ISO-8859-1"?><a/>', "iso-8859-1"],
    ["<?XML version='1.0' ENCODING = 'Windows-1252'?><a/>", "windows-1252"],
    ['<?xml encoding=" utf-8 "?><a/>', " utf-8 "],
    ['<a/><?xml version="1.0" encoding="latin1"?>', "latin1"],
    [`${" ".repeat(150)}<?xml version="1.0" encoding="ascii"?><a/>`, "ascii"],
  ])("refuses the declared encoding of %j", (text, name) => {
    expect(messageOf(() => decodeXmlBytes(utf8(text)))).toBe(unsupported(name));
  });

  it.each([
    '<?xml version="1.0" encoding="UTF8"?><a/>',
    '<?xml version="1.0" encoding="utf-8"?><a/>',
    "<?xml version='1.0' encoding='UTF-16LE'?><a/>",
    '<?xml version="1.0" encoding="UTF-16BE"?><a/>',
    // Not compared with the encoding actually used.
    '<?xml version="1.0" encoding="UTF-16"?><a/>',
    // A "?" ends the declaration before "encoding".
    '<?xml version="1.0"?><a encoding="latin1"/>',
    // Beyond the first 200 code units nothing is examined.
    `<a>${" ".repeat(200)}<?xml version="1.0" encoding="ISO-8859-1"?></a>`,
    `${" ".repeat(170)}<?xml version="1.0"    encoding="ISO-8859-1"?><a/>`,
  ])("accepts %j", (text) => {
    expect(decodeXmlBytes(utf8(text))).toBe(text);
  });

  it("looks at the declaration of UTF-16 files too", () => {
    const text = '<?xml version="1.0" encoding="ISO-8859-15"?><a/>';
    expect(messageOf(() => decodeXmlBytes(utf16(text, false, true)))).toBe(
      unsupported("iso-8859-15"),
    );
  });
});

describe("decodeXml", () => {
  const marks = (count: number) => "\uFEFF".repeat(count);
  // Each text parsed as decoded bytes (whose scan spares the parse its own measure) and
  // as a plain text must end alike, with the message given.
  it.each([
    ["<a>Grüße €</a>", undefined, "no error"],
    [`${marks(2)}<a>x</a>`, undefined, "no error"],
    [`${marks(3)}<a>x</a>`, undefined, "no error"],
    [`${marks(4)}<a>x</a>`, undefined, NOT_WELL_FORMED],
    ["<a>😀</a>", 11, "no error"],
    ["<a>😀</a>", 10, TOO_LARGE],
    // 10 units and 13 bytes: the byte count decides.
    ["<a>äöü</a>", 12, TOO_LARGE],
    ["<a>äöü</a>", 13, "no error"],
    [`${marks(2)}<a>ä</a>`, 9, "no error"],
    [`${marks(2)}<a>ä</a>`, 8, TOO_LARGE],
    ["<a>\u0000</a>", undefined, DECLARATIONS],
    ["<a>ä\u0001</a>", undefined, NOT_WELL_FORMED],
    ["<a>\u000B</a>", undefined, NOT_WELL_FORMED],
    ["<a>\uFFFE</a>", undefined, NOT_WELL_FORMED],
    ["<a>\uFFFF</a>", undefined, NOT_WELL_FORMED],
    ["<a>\t\r\n\u007F\u0085</a>", undefined, "no error"],
  ])("reads %j under a maximum of %s", (text, maximum, message) => {
    const bytes = utf8(text);
    expect(messageOf(() => parseXmlSafely(decodeXml(bytes), maximum))).toBe(message);
    expect(messageOf(() => parseXmlSafely(decodeXmlBytes(bytes), maximum))).toBe(message);
  });

  it.each([
    ["ASCII", utf8("<a>x</a>"), 8],
    ["text with umlauts", utf8("<a>ä</a>"), 9],
    ["text beyond the plane", utf8("<a>😀</a>"), 11],
    ["one mark", utf8(`${marks(1)}<a/>`), 4],
    ["two marks", utf8(`${marks(2)}<a/>`), 4],
    ["three marks", utf8(`${marks(3)}<a/>`), 7],
    ["a control", utf8("<a>\u0002</a>"), undefined],
    ["U+FFFF", utf8("<a>\uFFFF</a>"), undefined],
    ["UTF-16", utf16("<a>x</a>", true, true), undefined],
  ])("gives the UTF-8 length of a plain text only: %s", (_, bytes, length) => {
    const decoded = decodeXml(bytes);
    expect(decoded.plain?.utf8Length).toBe(length);
    if (length !== undefined) expect(utf8(decoded.text)).toHaveLength(length);
  });
});

describe("parseXmlSafely", () => {
  describe("size", () => {
    it("takes exactly the default 8 MiB and refuses one unit more", () => {
      const root = (length: number) => `<a>${"x".repeat(length - 7)}</a>`;
      expect(parseXmlSafely(root(8 * MiB)).documentElement?.textContent).toHaveLength(8 * MiB - 7);
      expect(messageOf(() => parseXmlSafely(root(8 * MiB + 1)))).toBe(TOO_LARGE);
    });

    it("counts UTF-8 bytes as well as code units", () => {
      // 4 MiB of "ü" is 8 MiB of UTF-8; one more character goes over.
      const text = (characters: number) => `<a>${"ü".repeat(characters - 7)}</a>`;
      expect(parseXmlSafely(text(4 * MiB + 3)).documentElement?.localName).toBe("a");
      expect(messageOf(() => parseXmlSafely(text(4 * MiB + 4)))).toBe(TOO_LARGE);
    });

    it.each([
      // 9 units, 11 bytes: a surrogate pair is four bytes.
      ["<a>😀</a>", 11, "no error"],
      ["<a>😀</a>", 10, TOO_LARGE],
      ["<a>😀</a>", 8, TOO_LARGE],
      // An unpaired surrogate counts three bytes and then fails as a forbidden character.
      ["<a/>\uD800", 7, NOT_WELL_FORMED],
      ["<a/>\uD800", 6, TOO_LARGE],
    ])("measures %j against a maximum of %i", (text, maximum, message) => {
      expect(messageOf(() => parseXmlSafely(text, maximum))).toBe(message);
    });

    it("lets a 20 MiB report through a 32 MiB maximum, still under the other limits", () => {
      const report = `<r>${"x".repeat(20 * MiB)}</r>`;
      expect(messageOf(() => parseXmlSafely(report))).toBe(TOO_LARGE);
      expect(parseXmlSafely(report, 32 * MiB).documentElement?.localName).toBe("r");
      const deep = nested(65, "x".repeat(20 * MiB));
      expect(messageOf(() => parseXmlSafely(deep, 32 * MiB))).toBe(TOO_DEEP_OR_MANY);
    });
  });

  it.each([
    "<!DOCTYPE a><a/>",
    '<?xml version="1.0"?><!doctype a [<!ENTITY x "y">]><a/>',
    "<a><!-- <!DOCTYPE a> --></a>",
    "<a><![CDATA[<!ENTITY x>]]></a>",
    "<a x='<!Entity'/>",
    "<a><! entity x></a>",
    "<a><!\t\n\u00A0\u3000DocType-x></a>",
    "<a>\u0000</a>",
    "<a/>\u0000",
  ])("refuses the declaration or NUL in %j", (text) => {
    expect(messageOf(() => parseXmlSafely(text))).toBe(DECLARATIONS);
  });

  it.each([
    // Not at a word boundary, or not directly after "<!".
    ["<a><!--<!doctypes--></a>", "a"],
    ["<a><!--DOCTYPE--><![CDATA[ENTITY]]></a>", "a"],
  ])("lets %j pass the declaration check", (text, root) => {
    expect(parseXmlSafely(text).documentElement?.localName).toBe(root);
  });

  it.each([
    "<?xml-stylesheet href='a.xsl'?><a/>",
    '<?xml version="1.0"?><a><?xmlfoo?></a>',
    "<a><?target data ? more?></a>",
    "<a/><?pi?>",
    "<?pi <a/>?>",
  ])("refuses the processing instruction in %j", (text) => {
    expect(messageOf(() => parseXmlSafely(text))).toBe(PROCESSING_INSTRUCTION);
  });

  it.each([
    // The declaration passes wherever it stands; the parser refuses a late one.
    ['<?xml version="1.0"?><a/>', "no error"],
    ["<?xml\tversion='1.0'?><a/>", "no error"],
    ['<a/><?xml version="1.0"?>', NOT_WELL_FORMED],
    // An unclosed "<?" is left to the pre-scan.
    ["<a><?pi</a>", MALFORMED],
  ])("treats %j as no processing instruction", (text, message) => {
    expect(messageOf(() => parseXmlSafely(text))).toBe(message);
  });

  describe("pre-scan", () => {
    it.each([
      ["64 nested elements", nested(64), "no error"],
      ["an empty element at level 64", nested(63, "<b/>"), "no error"],
      ["65 nested elements", nested(65), TOO_DEEP_OR_MANY],
      ["an empty element at level 65", nested(64, "<b/>"), TOO_DEEP_OR_MANY],
      ["an end tag before any start tag", "</a><a/>", TOO_DEEP_OR_MANY],
      ["an end tag after the root", "<a/></a>", TOO_DEEP_OR_MANY],
    ])("%s", (_, text, message) => {
      expect(messageOf(() => parseXmlSafely(text))).toBe(message);
    });

    it.each([
      ["an element name of 256", `<${"n".repeat(256)}/>`, "no error"],
      ["an element name of 257", `<${"n".repeat(257)}/>`, NAME_TOO_LONG],
      ["an end tag name of 257", `<a></${"n".repeat(257)}>`, NAME_TOO_LONG],
      ["an attribute name of 256", `<a ${"n".repeat(256)}="1"/>`, "no error"],
      ["an attribute name of 257", `<a ${"n".repeat(257)}="1"/>`, NAME_TOO_LONG],
      [
        "a prefixed name of 256",
        `<${"p".repeat(127)}:${"l".repeat(128)} xmlns:${"p".repeat(127)}="urn:p"/>`,
        "no error",
      ],
      ["a prefixed name of 257", `<p:${"l".repeat(255)} xmlns:p="urn:p"/>`, NAME_TOO_LONG],
      ["a value of a million characters", `<a x="${"v".repeat(1_000_000)}"/>`, "no error"],
    ])("%s", (_, text, message) => {
      expect(messageOf(() => parseXmlSafely(text))).toBe(message);
    });

    it.each([
      ["128 attributes", withAttributes(128), "no error"],
      ["129 attributes", withAttributes(129), TOO_MANY_ATTRIBUTES],
      [
        "127 attributes and a namespace declaration",
        withAttributes(127, ' xmlns="urn:a"'),
        "no error",
      ],
      [
        "128 attributes and a namespace declaration",
        withAttributes(128, ' xmlns:p="urn:p"'),
        TOO_MANY_ATTRIBUTES,
      ],
    ])("%s", (_, text, message) => {
      expect(messageOf(() => parseXmlSafely(text))).toBe(message);
    });

    const children = (count: number, child: string) => `<r>${child.repeat(count)}</r>`;
    it.each([
      // Two items for the root's tags, the rest for its children.
      ["149998 empty elements", children(149998, "<e/>"), "no error"],
      ["149999 empty elements", children(149999, "<e/>"), TOO_DEEP_OR_MANY],
      ["149998 comments", children(149998, "<!---->"), "no error"],
      // The item past the limit decides the message: here the root's end tag.
      ["149999 comments", children(149999, "<!---->"), TOO_DEEP_OR_MANY],
      ["150000 comments", children(150000, "<!---->"), TOO_MANY_NODES],
      ["150000 CDATA sections", children(150000, "<![CDATA[]]>"), TOO_MANY_NODES],
      ["74999 elements with text", children(74999, "<e>t</e>"), "no error"],
      // 75000 elements take 150002 tags in all.
      ["75000 elements with text", children(75000, "<e>t</e>"), TOO_DEEP_OR_MANY],
    ])("%s", (_, text, message) => {
      expect(messageOf(() => parseXmlSafely(text))).toBe(message);
    });

    it.each([
      ["a < in a quoted value", '<a x="<b"/>'],
      ["a < inside a tag", "<a <b/>"],
      ["an unclosed tag", "<a></a"],
      ["an unclosed end tag at the end", "<a></"],
      ["an unclosed value", "<a x='1/>"],
      ["an unclosed comment", "<a><!-- x</a>"],
      ["an unclosed CDATA section", "<a><![CDATA[ x</a>"],
    ])("refuses %s as malformed", (_, text) => {
      expect(messageOf(() => parseXmlSafely(text))).toBe(MALFORMED);
    });

    it("skips everything inside comments, CDATA and quoted values", () => {
      const name = "n".repeat(300);
      const inside = `<!-- <${name} --><![CDATA[<${name} a=b=c <<]]>`;
      const text = `<a x="${"=".repeat(200)}>/" y='"'>${inside}</a>`;
      const root = parseXmlSafely(text).documentElement;
      expect(root?.getAttribute("x")).toBe(`${"=".repeat(200)}>/`);
      expect(root?.getAttribute("y")).toBe('"');
    });
  });

  describe("parser", () => {
    it.each([
      ["mismatched tags", "<a><b></a></b>"],
      ["an unclosed element", "<a><b></b>"],
      ["&nbsp;", "<a>&nbsp;</a>"],
      ["a reference without ;", "<a>&amp</a>"],
      ["text after the root", "<a/>x"],
      ["text before the root", "x<a/>"],
      ["a second root", "<a/><b/>"],
      ["a declaration after white space", ' <?xml version="1.0"?><a/>'],
      ["CDATA outside the root", "<![CDATA[x]]><a/>"],
      ["a duplicated attribute", '<a x="1" x="2"/>'],
      ["an unquoted attribute", "<a x=1/>"],
      ["an attribute without value", "<a x/>"],
      ["an attribute without value before another", '<a x y="1"/>'],
      ["an unbound prefix", "<p:a/>"],
      ["U+FFFD in a text node", "<a>\uFFFD</a>"],
      ["U+FFFD in an attribute value", '<a x="\uFFFD"/>'],
      ["no root at all", "  "],
      ["an empty text", ""],
      ["a comment holding --", "<a><!-- a -- b --></a>"],
      ["a comment ending in -", "<a><!-- a ---></a>"],
      ["a comment that closes its own opening", "<a><!--></a>"],
      ["a long comment holding --", `<a><!--${"x".repeat(MiB)}--${"x".repeat(MiB)}--></a>`],
    ])("refuses %s", (_, text) => {
      expect(messageOf(() => parseXmlSafely(text))).toBe(NOT_WELL_FORMED);
    });

    it("reads a document with comments of 7 MiB around and inside the root, keeping its nodes", () => {
      const long = `<!--${"- Anmerkung".repeat((7 * MiB) / 11 / 2)}-->`;
      const document = parseXmlSafely(`${long}<a>x<!---->y${long}<b/></a>`);
      const root = document.documentElement;
      expect(root?.textContent).toBe("xy");
      expect(Array.from(root?.childNodes ?? [], (node) => node.nodeType)).toEqual([3, 8, 3, 8, 1]);
      expect(document.childNodes.length).toBe(2);
    });

    it.each([
      ["a comment of ordinary length keeps", 4096, 4096],
      ["a longer one loses", 4097, 0],
    ])("%s its text", (_label, length, kept) => {
      const comment = parseXmlSafely(`<a><!--${"x".repeat(length)}--></a>`).documentElement
        ?.firstChild as { data?: string } | null;
      expect(comment?.data?.length).toBe(kept);
    });

    it("reads namespaces, attributes and text", () => {
      const document = parseXmlSafely(
        '\uFEFF<?xml version="1.0" encoding="UTF-8"?>\n<inv:Invoice xmlns:inv="urn:inv" ' +
          'xmlns="urn:def"><ID scheme="x">R-1</ID><inv:Note>a</inv:Note></inv:Invoice>',
      );
      const root = document.documentElement;
      expect([root?.namespaceURI, root?.localName]).toEqual(["urn:inv", "Invoice"]);
      const id = root?.getElementsByTagNameNS("urn:def", "ID").item(0);
      expect([id?.getAttribute("scheme"), id?.textContent]).toEqual(["x", "R-1"]);
    });

    it("resolves the predefined entities and character references", () => {
      const root = parseXmlSafely(
        '<a x="&lt;&#x41;">&amp;&apos;&quot;&gt;&#65;&#x1F600;&#xFFFD;</a>',
      ).documentElement;
      expect(root?.getAttribute("x")).toBe("<A");
      expect(root?.textContent).toBe("&'\">A😀\uFFFD");
    });

    it("normalises line ends and white space in attribute values", () => {
      const text = '<a x="1\t2\r\n3\n4">x\r\ny\rz\u0085w\u2028v\u2029u\r\u0085t</a>';
      for (const input of [text, decodeXml(utf8(text))]) {
        const root = parseXmlSafely(input).documentElement;
        expect(root?.getAttribute("x")).toBe("1 2 3 4");
        expect(root?.textContent).toBe("x\ny\nz\nw\nv\nu\nt");
      }
    });

    it.each([
      ["a carriage return", "\r", "\n"],
      ["CR LF", "\r\n", "\n"],
      ["U+0085", "\u0085", "\n"],
      ["U+2028", "\u2028", "\n"],
      ["U+2029", "\u2029", "\n"],
      ["a line feed", "\n", "\n"],
      ["U+2027", "\u2027", "\u2027"],
    ])("turns %s alone in a long text into a line feed, as text and as bytes", (_, line, read) => {
      const filler = "x".repeat(1000);
      const text = `<a>${filler}${line}${filler}<b y="${line}"/></a>`;
      for (const input of [text, decodeXml(utf8(text))]) {
        const root = parseXmlSafely(input).documentElement;
        expect(root?.textContent).toBe(`${filler}${read}${filler}`);
        expect(root?.getElementsByTagName("b").item(0)?.getAttribute("y")).toBe(
          read === "\n" ? " " : read,
        );
      }
    });
  });

  describe("characters XML forbids", () => {
    it.each([
      ["&#0;", "&#0;"],
      ["&#1;", "&#1;"],
      ["&#x1F;", "&#x1F;"],
      ["&#xD800;", "&#xD800;"],
      ["&#xDFFF;", "&#xDFFF;"],
      ["&#xFFFE;", "&#xFFFE;"],
      ["&#xFFFF;", "&#xFFFF;"],
      ["&#x110000;", "&#x110000;"],
      // xmldom would turn these into a valid-looking character.
      ["&#x4010000;", "&#x4010000;"],
      ["a huge decimal", `&#${"9".repeat(40)};`],
    ])("refuses the reference %s in text and attribute values", (_, reference) => {
      expect(messageOf(() => parseXmlSafely(`<a>x${reference}</a>`))).toBe(NOT_WELL_FORMED);
      expect(messageOf(() => parseXmlSafely(`<a><b x="${reference}"/></a>`))).toBe(NOT_WELL_FORMED);
    });

    it.each([
      ["U+0001 in text", "<a>\u0001</a>"],
      ["U+0008 in an attribute", '<a x="\u0008"/>'],
      ["U+000B in a comment", "<a><!--\u000B--></a>"],
      ["U+000C in CDATA", "<a><![CDATA[\u000C]]></a>"],
      ["U+001F between tags", "<a/>\u001F"],
      ["U+FFFE", "<a>\uFFFE</a>"],
      ["U+FFFF", "<a>\uFFFF</a>"],
      ["an unpaired low surrogate", "<a>\uDC00</a>"],
    ])("refuses the literal %s", (_, text) => {
      expect(messageOf(() => parseXmlSafely(text))).toBe(NOT_WELL_FORMED);
    });

    it("accepts the characters XML allows at the edges of its ranges", () => {
      const root = parseXmlSafely(
        '<a x="&#9;&#xA;&#13;">&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;' +
          "\t\n\r\u007F\u0085\u00A0\uD7FF\uE000\u{10FFFF}</a>",
      ).documentElement;
      expect(root?.getAttribute("x")).toBe("\t\n\r");
      expect(root?.textContent).toBe(
        " \uD7FF\uE000\uFFFD\u{10000}\u{10FFFF}\t\n\n\u007F\n\u00A0\uD7FF\uE000\u{10FFFF}",
      );
    });

    it("leaves references in comments and CDATA sections alone", () => {
      const root = parseXmlSafely(
        "<a><!-- &#0; --><![CDATA[&#1;&#xFFFE;]]>&amp;#0;</a>",
      ).documentElement;
      expect(root?.textContent).toBe("&#1;&#xFFFE;&#0;");
    });

    it("reports the limits of the pre-scan first", () => {
      expect(messageOf(() => parseXmlSafely(nested(65, "&#0;")))).toBe(TOO_DEEP_OR_MANY);
      expect(messageOf(() => parseXmlSafely("<!DOCTYPE a><a>\u0001</a>"))).toBe(DECLARATIONS);
    });
  });

  describe("tree walk", () => {
    const spaced = (count: number) => `<r>${"\n<e/>".repeat(count)}\n</r>`;
    it.each([
      // Each element brings a white-space text node: 2 × count + 1 child nodes.
      [74999, "no error"],
      [75000, TOO_MANY_NODES],
    ])("counts white-space text between %i elements", (count, message) => {
      expect(messageOf(() => parseXmlSafely(spaced(count)))).toBe(message);
    });

    it.each([
      // 2 × count + 2 tags, but 3 × count child nodes: text inside and between the elements.
      [50000, "no error"],
      [50001, TOO_MANY_NODES],
    ])("counts the child nodes of all %i elements together", (count, message) => {
      expect(messageOf(() => parseXmlSafely(`<r>${"<e>t</e>t".repeat(count)}</r>`))).toBe(message);
    });
  });

  describe("options for texts other than invoices", () => {
    const spaced = (count: number) => `<r>${"\n<e/>".repeat(count)}\n</r>`;
    it.each([
      [99999, "no error"],
      [100000, TOO_MANY_NODES],
    ])("counts %i elements against a node limit of its own", (count, message) => {
      expect(messageOf(() => parseXmlSafely(spaced(count), 8 * MiB, { nodes: 200000 }))).toBe(
        message,
      );
    });

    // r/x/skip: the content of every "skip" directly below an "x", by local names.
    const skipContent = (names: readonly string[]) =>
      names.length === 3 && names[1] === "x" && names[2] === "skip";
    const read = (text: string) => parseXmlSafely(text, 8 * MiB, { nodes: 20, skipContent });

    it("leaves the content out of the tree and the count, and keeps everything around it", () => {
      const text = `<r xmlns:p="urn:p"><!--a--><p:x><p:skip id="1">${"<b>t</b>".repeat(50)}<!--c--></p:skip>t<!--d--></p:x><skip><b/></skip></r>`;
      const root = read(text).documentElement!;
      const skipped = root.getElementsByTagName("p:skip")[0]!;
      expect(skipped.getAttribute("id")).toBe("1");
      expect(skipped.childNodes.length).toBe(0);
      expect(skipped.nextSibling?.nodeValue).toBe("t");
      // Only the element at its place is skipped.
      expect(root.getElementsByTagName("skip")[0]!.childNodes.length).toBe(1);
      expect(root.getElementsByTagName("b")).toHaveLength(1);
    });

    it.each([
      ["an end tag of another element", "<r><x><skip><b></c></skip></x></r>", MALFORMED],
      ["an end tag too many", "<r><x><skip></b></skip></x></r>", MALFORMED],
      ["no end tag", "<r><x><skip><b></skip></x></r>", MALFORMED],
      ["nesting deeper than 64", `<r><x><skip>${nested(62, "")}</skip></x></r>`, TOO_DEEP_OR_MANY],
      ["a DTD", "<!DOCTYPE r><r><x><skip><b/></skip></x></r>", DECLARATIONS],
      ["a processing instruction", "<r><x><skip><?p d?></skip></x></r>", PROCESSING_INSTRUCTION],
      ["an unclosed comment", "<r><x><skip><!-- </skip></x></r>", MALFORMED],
      ["a forbidden character reference", "<r><x><skip>&#1;</skip></x></r>", NOT_WELL_FORMED],
      ["too many nodes outside", `<r><x><skip/></x>${"<e/>".repeat(19)}</r>`, TOO_DEEP_OR_MANY],
    ])("still refuses %s", (_name, text, message) => {
      expect(messageOf(() => read(text))).toBe(message);
    });
  });
});
