// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { Invoice } from "../../engine/shared";
import { adjustment, invoice, line, party, tax } from "./fixtures";
import { InvoicePaper } from "./InvoicePaper";
import { LinesTable } from "./LinesTable";
import { StatusBadge } from "./StatusBadge";
import { TotalsList } from "./TotalsList";
import { AttachmentsTab, DetailsTab, OverviewTab, XmlTab } from "./TabViews";

afterEach(cleanup);

const NBSP = "\u00a0";

function fullInvoice(): Invoice {
  return invoice({
    id: "R-2024-001",
    issueDate: "2024-01-15",
    dueDate: "2024-02-14",
    periodStart: "2024-01-01",
    buyerReference: "04011000-12345-34",
    seller: party({
      name: "Lieferant GmbH",
      street: "Hauptstr. 1",
      postcode: "10115",
      city: "Berlin",
      country: "DE",
      vatId: "DE123",
    }),
    buyer: party({ name: "Kunde AG", city: "Köln" }),
    payee: party({ name: "Factoring KG" }),
    payments: [
      {
        code: "58",
        reference: "RF-1",
        iban: "DE02120300000000202051",
        bic: "BYLADEM1001",
        holder: "Lieferant GmbH",
        mandate: "M-7",
      },
    ],
    terms: ["Zahlbar in 30 Tagen"],
    notes: ["Vielen Dank"],
    lines: [
      line({
        id: "1",
        name: "Beratung",
        quantity: "2",
        unit: "HUR",
        price: "100",
        net: "200",
        taxRate: "19",
      }),
    ],
    taxes: [
      tax({ category: "S", rate: "19", basis: "200", amount: "38" }),
      tax({
        category: "E",
        rate: "0",
        exemptions: ["Steuerfrei", "§ 4"],
        exemptionCodes: ["VATEX-EU-G"],
      }),
    ],
    totals: {
      lines: "200",
      allowances: undefined,
      charges: undefined,
      net: "200",
      tax: "38",
      gross: "238",
      prepaid: undefined,
      rounding: undefined,
      due: "238",
    },
  });
}

describe("InvoicePaper", () => {
  it("shows parties, dates, lines, taxes, totals and payment data", () => {
    const copy = vi.fn();
    render(<InvoicePaper invoice={fullInvoice()} copy={copy} />);
    const paper = document.querySelector("article.invoice-paper")!;
    expect(paper.querySelector(".eyebrow")!.textContent).toBe("Rechnung");
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("R-2024-001");
    const meta = paper.querySelector(".invoice-meta")!.textContent;
    expect(meta).toContain("Rechnungsdatum15.01.2024");
    expect(meta).toContain("Fällig am14.02.2024");
    expect(meta).toContain("Leistungszeitraum01.01.2024 – –");
    expect(meta).toContain("Referenz / Leitweg-ID04011000-12345-34");
    expect(meta).not.toContain("Bestellnummer");
    expect(paper.querySelector(".address")!.textContent).toBe(
      "VonLieferant GmbHHauptstr. 110115 BerlinDE",
    );
    expect(paper.textContent).toContain("Zahlungsempfänger");
    expect(paper.textContent).toContain("Vielen Dank");
    expect(paper.textContent).toContain("Steuerfrei; § 4 VATEX-EU-G");
    expect(paper.textContent).not.toContain("M-7");
    fireEvent.click(screen.getByTitle("IBAN kopieren"));
    expect(copy).toHaveBeenCalledWith("DE02120300000000202051");
    fireEvent.click(screen.getByLabelText("Rechnungsnummer kopieren"));
    expect(copy).toHaveBeenLastCalledWith("R-2024-001");
    expect(paper.querySelector(".total-due")!.textContent).toBe(`Offener Zahlbetrag238,00${NBSP}€`);
  });

  it("compact view keeps payments and totals but drops lines, further parties and notes", () => {
    render(<InvoicePaper invoice={fullInvoice()} compact copy={() => {}} />);
    const paper = document.querySelector("article.invoice-paper")!;
    expect(paper.querySelector("table")).toBeNull();
    expect(paper.querySelectorAll(".address-grid")).toHaveLength(1);
    expect(paper.textContent).not.toContain("Vielen Dank");
    expect(paper.textContent).toContain("Zahlungsinformationen");
    expect(paper.textContent).toContain("Zahlbar in 30 Tagen");
    expect(paper.querySelector(".totals")).not.toBeNull();
    expect(paper.querySelector(".paper-footer")!.textContent).toBe(
      "Lesbare Darstellung der strukturierten Rechnungsdaten · Originaldatei unverändert aufbewahren.",
    );
  });

  it.each([
    [{ syntax: "UBL CreditNote" as const }, "Gutschrift"],
    [{ syntax: "CII" as const, typeCode: "381" }, "Gutschrift"],
    [{ syntax: "UBL Invoice" as const, typeCode: "380" }, "Rechnung"],
  ])("heads %j as %s", (values, eyebrow) => {
    render(<InvoicePaper invoice={invoice(values)} copy={() => {}} />);
    expect(document.querySelector(".eyebrow")!.textContent).toBe(eyebrow);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Ohne Rechnungsnummer");
    expect(document.querySelector(".address strong")!.textContent).toBe("Nicht angegeben");
  });

  it("shows markup from an invoice as text and creates no element from it", () => {
    const hostile = "<img src=x onerror=alert(1)>";
    render(
      <InvoicePaper
        invoice={invoice({ seller: party({ name: hostile }), notes: [hostile] })}
        copy={() => {}}
      />,
    );
    expect(document.querySelector(".paper-heading .muted")!.textContent).toBe(hostile);
    expect(document.querySelector("img")).toBeNull();
  });

  it("writes one paragraph per logistics charge", () => {
    render(
      <InvoicePaper
        invoice={invoice({
          logisticsCharges: [{ description: "Fracht", amount: "12.5", taxes: [] }],
        })}
        copy={() => {}}
      />,
    );
    const texts = [...document.querySelectorAll("article > p")].map((p) => p.textContent);
    expect(texts).toContain(`Versand-/Logistikkosten: 12,50${NBSP}€ Fracht`);
  });
});

describe("LinesTable", () => {
  function rowCells(inv: Invoice): string[][] {
    render(<LinesTable invoice={inv} />);
    return [...document.querySelectorAll("tbody tr")].map((tr) =>
      [...tr.querySelectorAll("td")].map((td) => td.textContent ?? ""),
    );
  }

  it("fills the six cells of a line", () => {
    const cells = rowCells(
      invoice({
        lines: [
          line({
            id: "10",
            parentId: "5",
            subtype: "DETAIL",
            name: "Schraube",
            description: "verzinkt",
            attributes: [
              {
                name: "Farbe",
                code: undefined,
                value: "blau",
                measure: undefined,
                unit: undefined,
              },
              { name: undefined, code: "LEN", value: undefined, measure: "5", unit: "MMT" },
            ],
            notes: ["Hinweis"],
            adjustments: [
              adjustment({ charge: true, amount: "1.5", reason: "Express" }),
              adjustment({ amount: "2" }),
            ],
            quantity: "3",
            unit: "C62",
            price: "0.25",
            baseQuantity: "1.0",
            net: "0.75",
            taxes: [
              tax({
                rate: "19",
                dueDateTypeCode: "5",
                exemptions: ["frei"],
                exemptionCodes: ["X1"],
              }),
              tax({ category: "Z" }),
            ],
          }),
        ],
      }),
    );
    expect(cells).toEqual([
      [
        "10",
        `SchraubeDetailposition (DETAIL)Unterposition von 5verzinktFarbe: blauLEN: 5 MMTHinweisZuschlag: 1,50${NBSP}€ ExpressNachlass: 2,00${NBSP}€`,
        "3 C62",
        `0,25${NBSP}€je 1.0 C62`,
        "19 % · Steuerzeitpunkt 5frei X1Z",
        `0,75${NBSP}€`,
      ],
    ]);
    const row = document.querySelector("tbody tr")!;
    expect(row.className).toBe("line-detail");
    expect(row.querySelectorAll("td")[1]!.style.paddingLeft).toBe("32px");
  });

  it.each([
    ["1", false],
    ["1.0", true],
    [undefined, false],
  ])("base quantity %s adds a je line: %s", (baseQuantity, shown) => {
    const cells = rowCells(invoice({ lines: [line({ price: "4", baseQuantity })] }));
    expect(cells[0]![3]!.includes("je")).toBe(shown);
  });

  it("numbers lines without id by sibling position and names them Ohne Bezeichnung", () => {
    const cells = rowCells(
      invoice({ lines: [line(), line({ children: [line(), line({ taxCategory: "S" })] })] }),
    );
    expect(cells.map((c) => [c[0], c[1], c[2], c[4]])).toEqual([
      ["1", "Ohne Bezeichnung", "– ", "–"],
      ["2", "Ohne Bezeichnung", "– ", "–"],
      ["1", "Ohne Bezeichnung", "– ", "–"],
      ["2", "Ohne Bezeichnung", "– ", "S"],
    ]);
  });

  it("keeps the header and says so when there are no lines", () => {
    render(<LinesTable invoice={invoice()} />);
    expect([...document.querySelectorAll("th")].map((th) => th.textContent)).toEqual([
      "Pos.",
      "Bezeichnung",
      "Menge",
      "Einzelpreis",
      "USt.",
      "Netto",
    ]);
    expect(
      screen.getByText("Dieses Dokument enthält keine strukturierten Positionen.").className,
    ).toBe("empty");
    expect(screen.getByRole("region", { name: "Rechnungspositionen" }).className).toBe(
      "table-scroll",
    );
  });
});

describe("TotalsList", () => {
  it("leaves absent rows out, always shows the amount due and the tax currency", () => {
    render(
      <TotalsList
        invoice={invoice({
          currency: "EUR",
          taxCurrency: "CHF",
          taxCurrencyAmount: "40.1",
          taxes: [
            tax({ rate: "7", category: "S", amount: "7" }),
            tax({ category: "E" }),
            tax({ amount: "0" }),
          ],
          totals: {
            lines: "100",
            allowances: "5",
            charges: undefined,
            net: "95",
            tax: "7",
            gross: "102",
            prepaid: undefined,
            rounding: "0.01",
            due: undefined,
          },
        })}
      />,
    );
    const rows = [...document.querySelectorAll(".totals > div")].map((div) => [
      div.querySelector("dt")!.textContent,
      div.querySelector("dd")!.textContent,
    ]);
    expect(rows).toEqual([
      ["Positionssumme", `100,00${NBSP}€`],
      ["Nachlässe", `5,00${NBSP}€`],
      ["Nettosumme", `95,00${NBSP}€`],
      ["USt. 7 % · S", `7,00${NBSP}€`],
      ["USt. 0 % · –", `0,00${NBSP}€`],
      ["Umsatzsteuer gesamt", `7,00${NBSP}€`],
      ["Bruttosumme", `102,00${NBSP}€`],
      ["Rundung", `0,01${NBSP}€`],
      ["Offener Zahlbetrag", "–"],
      ["USt. in Buchungswährung", `40,10${NBSP}CHF`],
    ]);
  });
});

describe("StatusBadge", () => {
  it.each([
    ["passed", "Prüfung bestanden"],
    ["not-run", "Nicht durchgeführt"],
  ] as const)("%s", (status, label) => {
    render(<StatusBadge status={status} />);
    const badge = document.querySelector("span.badge")!;
    expect(badge.classList.contains(status)).toBe(true);
    expect(badge.textContent).toBe(label);
    expect(badge.querySelector("svg")).not.toBeNull();
  });
});

describe("tab bodies", () => {
  it("overview binds the compact view and copies raw values", () => {
    const setCompact = vi.fn();
    const copy = vi.fn();
    render(
      <OverviewTab invoice={fullInvoice()} compact={false} setCompact={setCompact} copy={copy} />,
    );
    fireEvent.click(screen.getByLabelText("Kompakte Ansicht"));
    expect(setCompact).toHaveBeenCalledWith(true);
    const quick = document.querySelector(".quick-copy")!;
    expect([...quick.querySelectorAll("button")].map((b) => b.textContent)).toEqual([
      "Rechnungsnummer",
      "Rechnungssteller",
      "Zahlbetrag",
      "IBAN",
      "Zahlungsreferenz",
    ]);
    fireEvent.click(within(quick as HTMLElement).getByText("Zahlbetrag"));
    expect(copy).toHaveBeenCalledWith("238");
  });

  it("details filters fields, pages by 100 and resets the page on search", () => {
    const fields = Array.from({ length: 250 }, (_, i) => ({
      path: `/a[1]/b[${i + 1}]`,
      namespace: "urn:x",
      value: i === 7 ? "  Zeile\nzwei " : `v${i}`,
    }));
    const setPage = vi.fn();
    const setSearch = vi.fn();
    const { rerender } = render(
      <DetailsTab
        invoice={invoice({ fields })}
        fieldSearch=""
        setFieldSearch={setSearch}
        page={2}
        setPage={setPage}
      />,
    );
    expect(document.querySelectorAll("tbody tr")).toHaveLength(50);
    expect(document.querySelector(".pagination span")!.textContent).toBe("Abschnitt 3 / 3");
    fireEvent.change(screen.getByLabelText("XML-Datenfelder durchsuchen"), {
      target: { value: "B[8]" },
    });
    expect(setSearch).toHaveBeenCalledWith("B[8]");
    expect(setPage).toHaveBeenCalledWith(0);
    rerender(
      <DetailsTab
        invoice={invoice({ fields })}
        fieldSearch="B[8]"
        setFieldSearch={setSearch}
        page={0}
        setPage={setPage}
      />,
    );
    const cells = document.querySelectorAll("tbody td.preserve");
    expect(cells).toHaveLength(1);
    expect(cells[0]!.textContent).toBe("  Zeile\nzwei ");
    rerender(
      <DetailsTab
        invoice={invoice({ fields })}
        fieldSearch="nichts"
        setFieldSearch={setSearch}
        page={0}
        setPage={setPage}
      />,
    );
    expect(document.querySelectorAll("tbody tr")).toHaveLength(0);
    expect(document.querySelector(".pagination span")!.textContent).toBe("Abschnitt 1 / 1");
  });

  it("xml shows 40,000 characters a section and an empty text as 0 / 0", () => {
    const xml = "a".repeat(40000) + "b".repeat(5);
    const { rerender } = render(<XmlTab invoice={invoice({ xml })} page={1} setPage={() => {}} />);
    expect(screen.getByLabelText("XML-Quelltext").textContent).toBe("bbbbb");
    expect(document.querySelector(".pagination span")!.textContent).toBe("Abschnitt 2 / 2");
    rerender(<XmlTab invoice={invoice({ xml: "" })} page={0} setPage={() => {}} />);
    expect(document.querySelector(".pagination span")!.textContent).toBe("Abschnitt 0 / 0");
    const buttons = [...document.querySelectorAll<HTMLButtonElement>(".pagination button")];
    expect(buttons.map((b) => b.disabled)).toEqual([true, true]);
  });

  it("attachments show size, source and type, and block saving with the reason", () => {
    render(
      <AttachmentsTab
        attachments={[
          {
            name: "beleg.pdf",
            mime: "application/pdf",
            bytes: new Uint8Array(1536),
            source: "XML",
            blocked: "PDF-Signatur fehlt.",
          },
          {
            name: "foto.png",
            mime: "image/png",
            bytes: new Uint8Array(10),
            source: "PDF",
            blocked: undefined,
          },
        ]}
      />,
    );
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Anhänge (2)");
    const items = document.querySelectorAll("article.attachment");
    expect(items[0]!.textContent).toContain("XML · application/pdf · 1.5 KiB");
    expect(items[0]!.querySelector(".error-text")!.textContent).toBe("PDF-Signatur fehlt.");
    expect(items[0]!.querySelector("button")!.disabled).toBe(true);
    expect(items[1]!.querySelector("button")!.disabled).toBe(false);
    expect(items[1]!.querySelector("button")!.textContent).toBe(" Speichern");
  });
});
