import { describe, expect, it } from "vitest";
import { strFromU8, unzipSync } from "fflate";
import { importedDocument, invoice, party, report } from "../display/fixtures";
import { escapeHtml, reportHtml } from "./html";
import { invoiceJson, reportJson } from "./json";
import { reportsZip } from "./zip";
import { CII_INVOICE_KEYS } from "../../engine/shared";

describe("escapeHtml", () => {
  it.each([
    [
      `<a href="x">Tom & Jerry's</a>`,
      "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;",
    ],
    [42, "42"],
    [undefined, ""],
    [null, ""],
  ])("%j", (value, expected) => {
    expect(escapeHtml(value)).toBe(expected);
  });
});

const withFinding = report({
  status: "failed",
  complete: true,
  steps: [
    {
      id: "readability",
      label: "Dateilesbarkeit",
      status: "passed",
      detail: "Datei gelesen.",
      validator: "VKZ lokal",
      version: "0.1.3",
    },
    {
      id: "schema",
      label: "XML-Schema (XSD)",
      status: "failed",
      validator: "KoSIT",
      version: "1.5.0",
      ruleset: "XRechnung 3.0",
    },
  ],
  messages: [
    {
      id: "BR-01",
      severity: "error",
      type: "Schematron",
      description: 'a < b & "c"',
      explanation: "Erklärung",
      field: "BT-1",
      solution: "Korrigieren",
      step: "en16931",
      location: "/Invoice[1]",
    },
  ],
  officialReport: "<report/>",
});

describe("reportHtml", () => {
  it("builds a self-contained page under its own policy", () => {
    const html = reportHtml(
      importedDocument({ filename: "r.xml", invoice: invoice({ id: "R-1" }), report: withFinding }),
    );
    expect(html.startsWith('<!doctype html><html lang="de"><head><meta charset="utf-8">')).toBe(
      true,
    );
    expect(html).toContain(
      `<meta http-equiv="Content-Security-Policy" content="default-src &#39;none&#39;; style-src &#39;unsafe-inline&#39;; img-src &#39;none&#39;; base-uri &#39;none&#39;; form-action &#39;none&#39;">`,
    );
    expect(html).toContain("<title>VKZ Prüfbericht</title>");
    expect(html).toContain("<h1>Ravelin · Prüfbericht</h1>");
    expect(html).toContain(
      "<p>Datei: r.xml<br>Rechnung: R-1<br>Prüfdatum: 2024-05-01T10:00:00.000Z</p>",
    );
    expect(html).toContain(
      "<p>Status: <strong>failed</strong> · Vollständigkeit: Alle erforderlichen Schritte ausgeführt</p>",
    );
    expect(html).toContain(
      "<tr><td>Dateilesbarkeit</td><td>passed<br>Datei gelesen.</td><td>VKZ lokal 0.1.3<br></td></tr>",
    );
    expect(html).toContain("<td>KoSIT 1.5.0<br>XRechnung 3.0</td>");
    expect(html).toContain(
      "<article><h3>error · BR-01</h3><p>Erklärung</p><pre>a &lt; b &amp; &quot;c&quot;</pre><p>Feld: BT-1<br>XML-Fundstelle: /Invoice[1]<br>Lösung: Korrigieren</p></article>",
    );
    expect(html).not.toContain("<script");
  });

  it("says so when there are no findings and writes invoice texts literally", () => {
    const html = reportHtml(
      importedDocument({
        filename: "<b>&'.xml",
        invoice: invoice({ id: '"><img src=x>' }),
        report: report(),
      }),
    );
    expect(html).toContain("<p>Keine Meldungen aus den ausgeführten Schritten.</p>");
    expect(html).toContain("Wesentliche Normprüfungen fehlen");
    expect(html).toContain(
      "Datei: &lt;b&gt;&amp;&#39;.xml<br>Rechnung: &quot;&gt;&lt;img src=x&gt;<br>",
    );
    expect(html).not.toContain("<img");
  });
});

describe("JSON exports", () => {
  it("keeps the model's key order without the XML text and attachment bytes", () => {
    const inv = invoice({
      id: "R-1",
      seller: party({ name: "S" }),
      xml: "<Invoice>geheim</Invoice>",
      attachments: [
        {
          name: "a.pdf",
          mime: "application/pdf",
          bytes: new Uint8Array([37, 80]),
          source: "XML",
          blocked: "PDF-Signatur fehlt.",
        },
      ],
      hybrid: {
        standard: "Factur-X",
        declaredVersion: "1.0",
        declaredProfile: undefined,
        documentFilename: undefined,
        pdfaPart: "3",
        xmlFilename: "factur-x.xml",
      },
    });
    const text = invoiceJson(inv);
    const parsed = JSON.parse(text) as Record<string, unknown>;
    expect(Object.keys(parsed)).toEqual(
      [...CII_INVOICE_KEYS, "hybrid"].filter(
        (key) => key !== "xml" && (inv as unknown as Record<string, unknown>)[key] !== undefined,
      ),
    );
    expect(parsed.attachments).toEqual([{ name: "a.pdf", mime: "application/pdf", source: "XML" }]);
    expect(parsed.hybrid).toEqual({
      standard: "Factur-X",
      declaredVersion: "1.0",
      pdfaPart: "3",
      xmlFilename: "factur-x.xml",
    });
    expect(text).not.toContain("geheim");
    expect(text).toContain('\n  "syntax": "CII",\n');
  });

  it("writes the report with the official report text", () => {
    const text = reportJson(withFinding);
    expect(JSON.parse(text)).toEqual(withFinding);
    expect(text).toContain('\n  "officialReport": "<report/>"\n}');
  });
});

describe("reportsZip", () => {
  it("holds numbered entries per document that unpack to the same texts", () => {
    const documents = [
      importedDocument({
        filename: "rechnung.xml",
        report: withFinding,
        invoice: invoice({ id: "A" }),
      }),
      importedDocument({ filename: "rechnung.xml", report: report() }),
      importedDocument({ filename: "ordner/con.pdf", report: report() }),
    ];
    const entries = unzipSync(reportsZip(documents));
    expect(Object.keys(entries)).toEqual([
      "001-rechnung.xml.html",
      "001-rechnung.xml.json",
      "001-rechnung.xml.official.xml",
      "002-rechnung.xml.html",
      "002-rechnung.xml.json",
      "003-_con.pdf.html",
      "003-_con.pdf.json",
    ]);
    expect(strFromU8(entries["001-rechnung.xml.html"]!)).toBe(reportHtml(documents[0]!));
    expect(strFromU8(entries["001-rechnung.xml.json"]!)).toBe(reportJson(withFinding));
    expect(strFromU8(entries["001-rechnung.xml.official.xml"]!)).toBe("<report/>");
    expect(strFromU8(entries["003-_con.pdf.json"]!)).toBe(reportJson(documents[2]!.report));
  });

  it("pads the number to three digits and no further", () => {
    const documents = Array.from({ length: 1000 }, () => importedDocument({ filename: "x" }));
    const names = Object.keys(unzipSync(reportsZip(documents)));
    expect(names[0]).toBe("001-x.html");
    expect(names[names.length - 1]).toBe("1000-x.json");
    expect(names).toHaveLength(2000);
  });
});
