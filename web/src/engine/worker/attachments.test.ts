import { describe, expect, it } from "vitest";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { DOMParser, type Element } from "@xmldom/xmldom";
import { classifyAttachment, embeddedAttachment, mimeByExtension } from "./attachments";
import { ATTACHMENT_KEYS, sanitizeFilename } from "../shared";
import { corpusDir, describeCorpus } from "../testing/corpus";

const MiB = 1048576;
const TYPE_REASON = "Dateityp oder Dateiendung ist für den sicheren Download nicht freigegeben.";
const SIZE_REASON = "Anhang überschreitet 10 MiB.";
const PDF_START = [0x25, 0x50, 0x44, 0x46, 0x2d];
const PNG_START = [0x89, 0x50, 0x4e, 0x47];
const JPEG_START = [0xff, 0xd8, 0xff];

const ascii = (text: string) => new TextEncoder().encode(text);

function bytesOf(length: number, start: readonly number[] = []): Uint8Array {
  const bytes = new Uint8Array(length);
  bytes.set(start.slice(0, length));
  return bytes;
}

describe("sanitizeFilename", () => {
  it.each([
    ["rechnung.pdf", "rechnung.pdf"],
    ["C:\\Users\\max\\Belege\\rechnung.pdf", "rechnung.pdf"],
    ["ordner/unter/anlage.xml", "anlage.xml"],
    ["a\\b/c\\d.txt", "d.txt"],
    ["ordner/", "anlage"],
    ["", "anlage"],
    [".", "anlage"],
    ["....", "anlage"],
    [". . .", "anlage"],
    [".hidden", "hidden"],
    ["..rechnung.pdf", "rechnung.pdf"],
    ["rechnung.pdf. . ", "rechnung.pdf"],
    ["a:b.txt", "a_b.txt"],
    ['<>:"|?*.txt', "_______.txt"],
    ["tab\there", "tab_here"],
    ["a\u0000b\u001fc\u007fd\u009fe", "a_b_c_d_e"],
    ["rechnung\u202efdp.exe", "rechnung_fdp.exe"],
    ["\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069x", "___________x"],
    ["CON", "_CON"],
    ["con", "_con"],
    ["CON.txt", "_CON.txt"],
    ["Aux.tar.gz", "_Aux.tar.gz"],
    ["NUL ", "_NUL"],
    ["prn.", "_prn"],
    ["COM1", "_COM1"],
    ["lpt9.log", "_lpt9.log"],
    ["COM¹", "_COM¹"],
    ["LPT³.txt", "_LPT³.txt"],
    ["console.txt", "console.txt"],
    ["COM10", "COM10"],
    ["COM0", "COM0"],
    ["CONX", "CONX"],
    ["x".repeat(200), "x".repeat(140)],
    ["x".repeat(137) + ". ." + "y".repeat(60), "x".repeat(137)],
    ["ä".repeat(150), "ä".repeat(140)],
  ])("%j becomes %j", (name, expected) => {
    expect(sanitizeFilename(name)).toBe(expected);
  });

  it("maps every control character to an underscore", () => {
    const controls = [];
    for (let code = 0; code <= 0x1f; code++) controls.push(code);
    for (let code = 0x7f; code <= 0x9f; code++) controls.push(code);
    for (const code of controls) {
      expect(sanitizeFilename(`a${String.fromCharCode(code)}b`)).toBe("a_b");
    }
  });
});

describe("classifyAttachment", () => {
  it.each([
    [
      "RECHNUNG.PDF",
      "Application/PDF; charset=binary",
      bytesOf(8, PDF_START),
      "application/pdf",
      undefined,
    ],
    ["pdf", "application/pdf", bytesOf(5, PDF_START), "application/pdf", undefined],
    ["foto.jpeg", "image/jpeg", bytesOf(3, JPEG_START), "image/jpeg", undefined],
    ["foto.JPG", "IMAGE/JPEG", bytesOf(10, JPEG_START), "image/jpeg", undefined],
    ["bild.png", "image/png", bytesOf(4, PNG_START), "image/png", undefined],
    ["daten.xml", "application/xml", ascii("<a/>"), "application/xml", undefined],
    ["daten.xml", "text/xml", ascii("<a/>"), "text/xml", undefined],
    ["liste.csv", "text/csv", ascii("a;b"), "text/csv", undefined],
    ["notiz.txt", "text/plain", new Uint8Array(0), "text/plain", undefined],
    ["rechnung.xml", "text/plain", ascii("<a/>"), "text/plain", TYPE_REASON],
    ["bild.jpg", "image/png", bytesOf(4, PNG_START), "image/png", TYPE_REASON],
    [
      "programm.exe",
      "application/octet-stream",
      ascii("MZ"),
      "application/octet-stream",
      TYPE_REASON,
    ],
    ["daten.xml", "application/xml ;x", ascii("<a/>"), "application/xml ", TYPE_REASON],
    ["daten.xml", ";application/xml", ascii("<a/>"), "", TYPE_REASON],
    ["notiz.txt", " text/plain", ascii("x"), " text/plain", TYPE_REASON],
    ["scan.pdf", "application/pdf", ascii("%PDF"), "application/pdf", "PDF-Signatur fehlt."],
    ["scan.pdf", "application/pdf", ascii("%PDX-1.7"), "application/pdf", "PDF-Signatur fehlt."],
    ["bild.png", "image/png", bytesOf(3, PNG_START), "image/png", "PNG-Signatur fehlt."],
    ["foto.jpg", "image/jpeg", bytesOf(2, JPEG_START), "image/jpeg", "JPEG-Signatur fehlt."],
    // the signature test runs whatever the extension and comes last
    ["programm.exe", "image/png", ascii("MZ"), "image/png", "PNG-Signatur fehlt."],
    ["programm.exe", "image/png", bytesOf(4, PNG_START), "image/png", TYPE_REASON],
  ])("%j declared %j", (name, mime, bytes, expectedMime, expectedReason) => {
    const attachment = classifyAttachment(name, mime, bytes, "PDF");
    expect(attachment.mime).toBe(expectedMime);
    expect(attachment.blocked).toBe(expectedReason);
    expect(attachment.bytes).toBe(bytes);
  });

  it.each([
    [10 * MiB, PNG_START, undefined],
    [10 * MiB + 1, PNG_START, SIZE_REASON],
    [12 * MiB, PNG_START, SIZE_REASON],
    [12 * MiB, [], "PNG-Signatur fehlt."],
  ])("a PNG of %d bytes starting %j", (length, start, expectedReason) => {
    expect(classifyAttachment("bild.png", "image/png", bytesOf(length, start), "XML").blocked).toBe(
      expectedReason,
    );
  });

  it("builds the record in key order with the safe name and the source", () => {
    const attachment = classifyAttachment("C:\\tmp\\CON.txt", "text/plain", ascii("x"), "XML");
    expect(Object.keys(attachment)).toEqual([...ATTACHMENT_KEYS]);
    expect(attachment).toMatchObject({ name: "_CON.txt", mime: "text/plain", source: "XML" });
    expect(attachment.blocked).toBeUndefined();
  });
});

describe("mimeByExtension", () => {
  it.each([
    ["rechnung.xml", "application/xml"],
    ["RECHNUNG.XML", "application/xml"],
    ["beleg.pdf", "application/pdf"],
    ["notiz.txt", "text/plain"],
    ["liste.csv", "text/csv"],
    ["bild.png", "image/png"],
    ["foto.jpg", "image/jpeg"],
    ["foto.Jpeg", "image/jpeg"],
    ["xml", "application/xml"],
    ["archiv.tar.gz", "application/octet-stream"],
    ["rechnung.xml.exe", "application/octet-stream"],
    ["factur-x.xml ", "application/octet-stream"],
    ["endet.", "application/octet-stream"],
    ["constructor", "application/octet-stream"],
    ["", "application/octet-stream"],
  ])("%j is %j", (name, expected) => {
    expect(mimeByExtension(name)).toBe(expected);
  });
});

const UBL_NS =
  'xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" ' +
  'xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2" ' +
  'xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2"';
const CII_NS =
  'xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100" ' +
  'xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"';

function element(xml: string): Element {
  const root = new DOMParser().parseFromString(xml, "application/xml").documentElement;
  if (!root) throw new Error("no root");
  return root;
}

function ublReference(object: string): Element {
  return element(
    `<cac:AdditionalDocumentReference ${UBL_NS}><cbc:ID>1</cbc:ID>` +
      `<cac:Attachment>${object}</cac:Attachment></cac:AdditionalDocumentReference>`,
  );
}

describe("embeddedAttachment", () => {
  it("decodes UBL Base64 text broken over lines", () => {
    const attachment = embeddedAttachment(
      ublReference(
        '<cbc:EmbeddedDocumentBinaryObject mimeCode="application/pdf" filename="Beleg.pdf">\n' +
          "  JVBERi0x\r\n  LjcK\n</cbc:EmbeddedDocumentBinaryObject>",
      ),
    );
    expect(attachment).toEqual({
      name: "Beleg.pdf",
      mime: "application/pdf",
      bytes: ascii("%PDF-1.7\n"),
      source: "XML",
      blocked: undefined,
    });
  });

  it("reads a CII object and removes every kind of white space", () => {
    const attachment = embeddedAttachment(
      element(
        `<ram:AdditionalReferencedDocument ${CII_NS}>` +
          '<ram:AttachmentBinaryObject mimeCode="text/plain" filename="a.txt">' +
          "\tTW\u00a0Fu\u2028TW\u3000Fu\ufeff </ram:AttachmentBinaryObject></ram:AdditionalReferencedDocument>",
      ),
      true,
    );
    expect(attachment?.bytes).toEqual(ascii("ManMan"));
    expect(attachment?.blocked).toBeUndefined();
  });

  it("matches by namespace, not by prefix", () => {
    const reference = element(
      '<r xmlns:a="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2" ' +
        'xmlns:b="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">' +
        '<a:Attachment><b:EmbeddedDocumentBinaryObject filename="x.txt" mimeCode="text/plain">' +
        "TWFu</b:EmbeddedDocumentBinaryObject></a:Attachment></r>",
    );
    expect(embeddedAttachment(reference)?.name).toBe("x.txt");
    const wrongNamespace = element(
      '<r xmlns:cac="urn:example:other" ' +
        'xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">' +
        "<cac:Attachment><cbc:EmbeddedDocumentBinaryObject>TWFu</cbc:EmbeddedDocumentBinaryObject>" +
        "</cac:Attachment></r>",
    );
    expect(embeddedAttachment(wrongNamespace)).toBeUndefined();
  });

  it.each([
    [
      "an external link only",
      "<cac:ExternalReference><cbc:URI>https://example.org/a.pdf</cbc:URI></cac:ExternalReference>",
    ],
    ["an empty attachment", ""],
  ])("gives nothing for %s", (_label, object) => {
    expect(embeddedAttachment(ublReference(object))).toBeUndefined();
  });

  it("looks only into the first attachment element", () => {
    const reference = element(
      `<cac:AdditionalDocumentReference ${UBL_NS}><cac:Attachment/>` +
        "<cac:Attachment><cbc:EmbeddedDocumentBinaryObject>TWFu</cbc:EmbeddedDocumentBinaryObject>" +
        "</cac:Attachment></cac:AdditionalDocumentReference>",
    );
    expect(embeddedAttachment(reference)).toBeUndefined();
  });

  it.each([
    ["no attributes", "", "anlage", "application/octet-stream"],
    ["empty attributes", 'filename="" mimeCode=""', "anlage", "application/octet-stream"],
    [
      "a path as name",
      'filename="..\\..\\evil.txt" mimeCode="text/plain"',
      "evil.txt",
      "text/plain",
    ],
  ])("names an object with %s", (_label, attributes, name, mime) => {
    const attachment = embeddedAttachment(
      ublReference(
        `<cbc:EmbeddedDocumentBinaryObject ${attributes}>TWFu</cbc:EmbeddedDocumentBinaryObject>`,
      ),
    );
    expect(attachment?.name).toBe(name);
    expect(attachment?.mime).toBe(mime);
  });

  it("blocks an object without type as not allowed", () => {
    const attachment = embeddedAttachment(
      ublReference("<cbc:EmbeddedDocumentBinaryObject>TWFu</cbc:EmbeddedDocumentBinaryObject>"),
    );
    expect(attachment?.blocked).toBe(TYPE_REASON);
  });

  it.each(["TWF", "TQ==TWFu", "TWFu=", "-_8A", "TWFu!"])("refuses the Base64 text %j", (text) => {
    expect(() =>
      embeddedAttachment(
        ublReference(
          `<cbc:EmbeddedDocumentBinaryObject>${text}</cbc:EmbeddedDocumentBinaryObject>`,
        ),
      ),
    ).toThrow(new Error("Ungültige Base64-Anlage."));
  });

  function objectWithText(text: string): Element {
    const reference = ublReference(
      '<cbc:EmbeddedDocumentBinaryObject filename="gross.txt" mimeCode="text/plain"/>',
    );
    const object = reference.getElementsByTagName("cbc:EmbeddedDocumentBinaryObject").item(0);
    object?.appendChild(reference.ownerDocument!.createTextNode(text));
    return reference;
  }

  it("decodes the longest allowed text and blocks it by size", () => {
    // 13,981,016 characters: the longest multiple of four within the bound
    const attachment = embeddedAttachment(objectWithText("A".repeat(13981016)));
    expect(attachment?.bytes.length).toBe(10485762);
    expect(attachment?.blocked).toBe(SIZE_REASON);
  });

  it.each([
    [13981018, "Ungültige Base64-Anlage."],
    [13981019, "Eingebetteter Anhang ist zu groß."],
    [13981020, "Eingebetteter Anhang ist zu groß."],
  ])("judges a text of %d characters: %s", (length, message) => {
    expect(() => embeddedAttachment(objectWithText("A".repeat(length)))).toThrow(
      new Error(message),
    );
  });

  it("counts the length after removing white space", () => {
    const attachment = embeddedAttachment(objectWithText("TWFu\n".repeat(3000000)));
    expect(attachment?.bytes.length).toBe(9000000);
  });
});

const testdata = corpusDir;

describeCorpus("the EICAR test attachments", () => {
  it.each([
    ["zugferd-corpus/other/eicar.ubl.xml", "AdditionalDocumentReference", false],
    ["zugferd-corpus/other/eicar.cii.xml", "AdditionalReferencedDocument", true],
  ])("%s is blocked", (file, referenceName, cii) => {
    const root = element(readFileSync(join(testdata, file), "utf8"));
    const references = [...root.getElementsByTagNameNS("*", referenceName)];
    const attachments = references.map((reference) => embeddedAttachment(reference, cii));
    expect(attachments).toHaveLength(1);
    const [eicar] = attachments;
    expect(eicar?.name).toBe("eicar.com");
    expect(new TextDecoder().decode(eicar?.bytes)).toContain("EICAR-STANDARD-ANTIVIRUS-TEST-FILE");
    expect(eicar?.blocked).toBe(TYPE_REASON);
  });
});

// Validator reports quote invoice element names in their messages but are no invoices.
function xmlFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory())
      return relative(testdata, path) === "reports" ? [] : xmlFiles(path);
    return /\.xml$/i.test(name) ? [path] : [];
  });
}

describeCorpus("embedded files of the test corpus", () => {
  const files = xmlFiles(testdata).filter((path) =>
    /EmbeddedDocumentBinaryObject|AttachmentBinaryObject/.test(readFileSync(path, "utf8")),
  );

  it.each(files.map((path) => [relative(testdata, path), path]))(
    "%s decodes to safely named attachments",
    (_name, path) => {
      const root = element(readFileSync(path, "utf8"));
      const cii = root.localName === "CrossIndustryInvoice";
      const references = cii
        ? [...root.getElementsByTagNameNS("*", "AdditionalReferencedDocument")]
        : [...root.childNodes].filter(
            (node): node is Element =>
              node.nodeType === 1 && (node as Element).localName === "AdditionalDocumentReference",
          );
      const attachments = references.flatMap(
        (reference) => embeddedAttachment(reference, cii) ?? [],
      );
      expect(attachments.length).toBeGreaterThan(0);
      for (const attachment of attachments) {
        expect(attachment.name).toMatch(/^[^/\\:]+$/);
        expect(attachment.source).toBe("XML");
      }
    },
  );
});
