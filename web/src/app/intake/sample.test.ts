import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { isValidIban, parseInvoice, checkPlausibility, initialReport } from "../../engine/worker";

const bytes = readFileSync(new URL("../../../public/beispiel.xml", import.meta.url));

describe("the sample invoice", () => {
  const invoice = parseInvoice(new Uint8Array(bytes));

  it("is an XRechnung 3.0 UBL invoice with the published identifier", () => {
    expect(invoice).toMatchObject({
      syntax: "UBL Invoice",
      format: "XRechnung",
      profileId: "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0",
      id: "RE-2026-0042",
      issueDate: "2026-11-12",
      dueDate: "2026-11-26",
      typeCode: "380",
      currency: "EUR",
      buyerReference: "BEISPIEL-2026",
      periodStart: "2026-11-01",
      periodEnd: "2026-11-12",
    });
    expect(invoice.notes.join(" ")).toContain("keine echte Zahlungsaufforderung");
  });

  it("pays by credit transfer to a checksum-valid German IBAN", () => {
    expect(invoice.payments).toHaveLength(1);
    const [payment] = invoice.payments;
    expect(payment!.code).toBe("30");
    expect(payment!.iban).toMatch(/^DE/);
    expect(isValidIban(payment!.iban!)).toBe(true);
  });

  it("has three lines, two tax rates and totals that add up", () => {
    expect(
      invoice.lines.map((line) => [
        line.quantity,
        line.unit,
        line.price,
        line.net,
        line.taxCategory,
        line.taxRate,
      ]),
    ).toEqual([
      ["2", "HUR", "85.00", "170.00", "S", "19"],
      ["1", "C62", "49.00", "49.00", "S", "19"],
      ["3", "C62", "12.00", "36.00", "S", "7"],
    ]);
    expect(invoice.taxes.map((tax) => [tax.basis, tax.rate, tax.amount])).toEqual([
      ["219.00", "19", "41.61"],
      ["36.00", "7", "2.52"],
    ]);
    expect(invoice.totals).toMatchObject({
      lines: "255.00",
      net: "255.00",
      tax: "44.13",
      gross: "299.13",
      due: "299.13",
    });
  });

  it("passes the local checks without findings", () => {
    expect(checkPlausibility(invoice)).toEqual([]);
    const report = initialReport(invoice);
    expect(report.messages).toEqual([]);
    expect(report.steps.find((step) => step.id === "plausibility")?.status).toBe("passed");
  });
});
