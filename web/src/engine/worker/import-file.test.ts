import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { answerImportRequest, importFile } from "./import-file";
import { Limits } from "../shared/limits";
import type { ExtractedAttachment, PdfExtraction } from "../shared";
import { corpusDir, describeCorpus, itCorpus } from "../testing/corpus";
import { documentKeys } from "../testing/document-keys";

const CII_EN16931 = "en16931/cii-examples/CII_example3.xml";
const CII_XRECHNUNG = "xrechnung-testsuite/business-cases/standard/01.02a-INVOICE_uncefact.xml";
const UBL_XRECHNUNG = "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
/** A CII invoice that embeds one file of its own. */
const CII_WITH_ATTACHMENT =
  "xrechnung-testsuite/historic/00.01_all_BTs_without_validation_uncefact.xml";
const NO_INVOICE = "reports/kosit-current-test/ubl-0001-report.xml";

const corpusFile = (path: string) => new Uint8Array(readFileSync(corpusDir + path));
const text = (content: string) => new TextEncoder().encode(content);
const PDF = text("%PDF-1.7\n% test\n");
const MULTIPLE =
  "Mehrere eingebettete Rechnungs-XMLs gefunden. Eine eindeutige Zuordnung ist nicht möglich. Bitte die gewünschte XML separat öffnen.";

const facturX = {
  standard: "Factur-X",
  declaredVersion: "1.0",
  declaredProfile: "EN 16931",
  documentFilename: "factur-x.xml",
  pdfaPart: "3",
} as const;

function attachment(filename: string, content: Uint8Array | string): ExtractedAttachment {
  return { filename, content: typeof content === "string" ? text(content) : content };
}

function importPdf(extraction: PdfExtraction, bytes = PDF) {
  return importFile("rechnung.pdf", bytes, () => extraction);
}

function findingIds(document: { report: { messages: { id: string }[] } }): string[] {
  return document.report.messages.map((finding) => finding.id);
}

describe("importFile: size checks and failures", () => {
  it.each([
    ["an empty file", new Uint8Array(0), "Die Datei ist leer."],
    ["a file of 25 MiB and one byte", new Uint8Array(26214401), "Datei überschreitet 25 MiB."],
    [
      "a text file named .pdf, read as XML",
      text("Kein XML, nur Text."),
      "XML ist nicht wohlgeformt. Bitte die Originaldatei beim Aussteller prüfen lassen.",
    ],
    [
      "a PDF when no extraction is given",
      PDF,
      "PDF-Verarbeitung ist in dieser Umgebung nicht verfügbar.",
    ],
  ])("%s fails with its message", async (_case, bytes, error) => {
    const document = await importFile("rechnung.pdf", bytes);
    expect(Object.keys(document)).toEqual(documentKeys("error"));
    expect(document).toMatchObject({ filename: "rechnung.pdf", attachments: [], error });
    expect(document.original).toBe(bytes);
    // Graded without the PDF flag, whatever the file was.
    expect(document.report.status).toBe("failed");
    expect(document.report.steps.find((step) => step.id === "pdfa")?.status).toBe("not-run");
    expect(document.report.messages).toEqual([
      expect.objectContaining({ id: "VKZ-IMPORT", description: error, explanation: error }),
    ]);
  });

  it("accepts exactly 25 MiB and goes on to read the content", async () => {
    const document = await importFile("gross.xml", new Uint8Array(Limits.fileBytes));
    expect(document.error).toBe("XML-Datei überschreitet das Limit von 8 MiB.");
  });

  it("gives a failure without a message the fallback text", async () => {
    const document = await importFile("rechnung.pdf", PDF, () => {
      throw new Error("");
    });
    expect(document.error).toBe("Datei konnte nicht verarbeitet werden.");
    expect(findingIds(document)).toEqual(["VKZ-IMPORT"]);
  });

  it("makes a random key and the start time in UTC", async () => {
    const [first, second] = await Promise.all([
      importFile("a.xml", new Uint8Array(0)),
      importFile("a.xml", new Uint8Array(0)),
    ]);
    const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    expect(first.key).toMatch(uuid);
    expect(second.key).not.toBe(first.key);
    expect(first.importedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });
});

describeCorpus("importFile: XML files", () => {
  it("maps an invoice and takes its embedded attachments", async () => {
    const bytes = corpusFile(CII_WITH_ATTACHMENT);
    const document = await importFile("rechnung.pdf", bytes);
    expect(Object.keys(document)).toEqual(documentKeys("invoice"));
    expect(document.invoice?.syntax).toBe("CII");
    expect(document.attachments).toHaveLength(1);
    expect(document.attachments).toEqual(document.invoice?.attachments);
    expect(document.attachments[0]?.source).toBe("XML");
    expect(document.report.steps.find((step) => step.id === "pdfa")?.status).toBe("not-run");
  });

  it("reads a PDF-named XML file as XML and an XML-named PDF as a PDF", async () => {
    const xml = await importFile("rechnung.pdf", corpusFile(UBL_XRECHNUNG));
    expect(xml.invoice?.format).toBe("XRechnung");
    expect(xml.pdf).toBeUndefined();
    const pdf = await importFile("rechnung.xml", PDF, () => ({ attachments: [] }));
    expect(pdf.pdf).toBe(PDF);
  });
});

describe("importFile: PDFs", () => {
  it("keeps a PDF without attachments as a document without invoice", async () => {
    const document = await importPdf({ attachments: [] });
    expect(Object.keys(document)).toEqual(documentKeys("pdf"));
    expect(document.attachments).toEqual([]);
    expect(document.report.status).toBe("unavailable");
    expect(document.report.messages).toEqual([
      expect.objectContaining({ id: "VKZ-PDF-NO-XML", severity: "warning", step: "xml" }),
    ]);
    expect(document.report.steps.find((step) => step.id === "pdfa")?.status).toBe("unavailable");
  });

  itCorpus("marks a Factur-X invoice as hybrid and names the attachment it came from", async () => {
    const document = await importPdf({
      attachments: [attachment("../Factur-X.XML", corpusFile(CII_EN16931))],
      metadata: facturX,
    });
    const invoice = document.invoice;
    expect(invoice?.format).toBe("ZUGFeRD / Factur-X");
    expect(invoice?.hybrid).toEqual({ ...facturX, xmlFilename: "Factur-X.XML" });
    expect(Object.keys(invoice ?? {}).at(-1)).toBe("hybrid");
    expect(document.attachments).toEqual([
      expect.objectContaining({ name: "Factur-X.XML", mime: "application/xml", source: "PDF" }),
    ]);
    // The report is graded with the new format and as a PDF.
    expect(document.report.steps.find((step) => step.id === "xml")?.status).toBe("passed");
  });

  itCorpus(
    "keeps an XRechnung inside a hybrid PDF as XRechnung, with its hybrid record",
    async () => {
      const document = await importPdf({
        attachments: [attachment("xrechnung.xml", corpusFile(CII_XRECHNUNG))],
        metadata: { ...facturX, standard: "ZUGFeRD", declaredProfile: "XRECHNUNG" },
      });
      expect(document.invoice?.format).toBe("XRechnung");
      expect(document.invoice?.hybrid?.standard).toBe("ZUGFeRD");
      expect(document.invoice?.hybrid?.xmlFilename).toBe("xrechnung.xml");
    },
  );

  itCorpus("leaves format and hybrid alone when the XMP declares no invoice", async () => {
    const document = await importPdf({
      attachments: [attachment("factur-x.xml", corpusFile(CII_EN16931))],
    });
    expect(document.invoice?.format).toBe("EN 16931");
    expect(document.invoice).not.toHaveProperty("hybrid");
  });

  itCorpus(
    "imports the one invoice among two XML files; the other is passed over silently",
    async () => {
      const document = await importPdf({
        attachments: [
          attachment("bericht.xml", corpusFile(NO_INVOICE)),
          attachment("kaputt.xml", "<a>"),
          attachment("rechnung.xml", corpusFile(CII_EN16931)),
        ],
      });
      expect(document.invoice?.id).toBeDefined();
      expect(document.attachments.map((entry) => entry.name)).toEqual([
        "bericht.xml",
        "kaputt.xml",
        "rechnung.xml",
      ]);
      expect(findingIds(document).filter((id) => id.startsWith("VKZ-IMPORT"))).toEqual([]);
    },
  );

  itCorpus("refuses two embedded invoices", async () => {
    const document = await importPdf({
      attachments: [
        attachment("eins.xml", corpusFile(CII_EN16931)),
        attachment("zwei.xml", corpusFile(UBL_XRECHNUNG)),
      ],
      metadata: facturX,
    });
    expect(document.error).toBe(MULTIPLE);
    expect(document).not.toHaveProperty("pdf");
    expect(document).not.toHaveProperty("invoice");
    expect(document.attachments).toEqual([]);
  });

  describeCorpus("candidate names", () => {
    it.each([
      ["RECHNUNG.XML", true],
      ["rechnung.Xml", true],
      ["rechnung.xml.txt", false],
      ["rechnung.xml.pdf", false],
      ["rechnungxml", false],
    ])("takes %s as a candidate: %s", async (name, candidate) => {
      const document = await importPdf({
        attachments: [attachment(name, corpusFile(CII_EN16931))],
      });
      expect(document.invoice !== undefined).toBe(candidate);
    });
  });

  itCorpus("tries a blocked attachment all the same", async () => {
    // The type comes from the name as the PDF gives it, the candidate test from the
    // safe name: "rechnung.xml." is typed application/octet-stream, saved as "rechnung.xml".
    const document = await importPdf({
      attachments: [attachment("rechnung.xml.", corpusFile(CII_EN16931))],
    });
    expect(document.attachments[0]).toMatchObject({
      name: "rechnung.xml",
      mime: "application/octet-stream",
      blocked: "Dateityp oder Dateiendung ist für den sicheren Download nicht freigegeben.",
    });
    expect(document.invoice).toBeDefined();
  });

  itCorpus("lists the PDF's attachments first, then the invoice's own", async () => {
    const document = await importPdf({
      attachments: [
        attachment("bild.png", new Uint8Array([0x89, 0x50, 0x4e, 0x47])),
        attachment("rechnung.xml", corpusFile(CII_WITH_ATTACHMENT)),
        attachment("programm.exe", "MZ"),
      ],
    });
    expect(document.attachments.map((entry) => [entry.name, entry.source, entry.blocked])).toEqual([
      ["bild.png", "PDF", undefined],
      ["rechnung.xml", "PDF", undefined],
      [
        "programm.exe",
        "PDF",
        "Dateityp oder Dateiendung ist für den sicheren Download nicht freigegeben.",
      ],
      [document.invoice?.attachments[0]?.name, "XML", document.invoice?.attachments[0]?.blocked],
    ]);
  });

  it.each([
    ["101 attachments", Array.from({ length: 101 }, (_, i) => attachment(`a${i}.txt`, "x"))],
    [
      "more than 20 MiB together",
      [
        attachment("a.bin", new Uint8Array(Limits.attachmentBytes)),
        attachment("b.bin", new Uint8Array(Limits.attachmentBytes)),
        attachment("c.bin", new Uint8Array(1)),
      ],
    ],
  ])("refuses %s", async (_case, attachments) => {
    const document = await importPdf({ attachments });
    expect(document.error).toBe("Zu viele oder zu große PDF-Anhänge.");
  });

  it("accepts 100 attachments of 20 MiB together", async () => {
    const attachments = Array.from({ length: 100 }, (_, i) =>
      attachment(`a${i}.bin`, new Uint8Array(i < 2 ? Limits.attachmentBytes : 0)),
    );
    const document = await importPdf({ attachments });
    expect(document.error).toBeUndefined();
    expect(document.attachments).toHaveLength(100);
  });
});

describe("the worker's reply", () => {
  it("answers with type invoice and the document; extracted only goes with a PDF", async () => {
    const xml = await answerImportRequest({ filename: "a.pdf", bytes: PDF });
    expect(xml.type).toBe("invoice");
    expect(xml.result.error).toBe("PDF-Verarbeitung ist in dieser Umgebung nicht verfügbar.");
    const extracted: PdfExtraction = { attachments: [] };
    const pdf = await answerImportRequest({ filename: "a.pdf", bytes: PDF, extracted });
    expect(pdf.result.pdf).toBe(PDF);
    expect(findingIds(pdf.result)).toEqual(["VKZ-PDF-NO-XML"]);
  });

  itCorpus("survives structured cloning unchanged", async () => {
    const reply = await answerImportRequest({
      filename: "rechnung.pdf",
      bytes: PDF,
      extracted: {
        attachments: [attachment("factur-x.xml", corpusFile(CII_WITH_ATTACHMENT))],
        metadata: facturX,
      },
    });
    expect(structuredClone(reply)).toEqual(reply);
  });
});
