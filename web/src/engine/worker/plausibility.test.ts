import { describe, expect, it } from "vitest";
import { IBAN_COUNTRIES, isValidIban } from "./iban";
import type { Hybrid, Invoice, Line } from "../shared/model";
import { checkPlausibility, isValidDate, makeFinding } from "./plausibility";
import type { Finding } from "../shared/report";
import {
  adjustment,
  ciiLine,
  invoice,
  payment,
  tax,
  totals,
  ublLine,
} from "../testing/invoice-fixture";

/** id, field and severity of every finding, in order. */
function summary(findings: readonly Finding[]): [string, string | undefined, string][] {
  return findings.map((finding) => [finding.id, finding.field, finding.severity]);
}

function check(values: Partial<Invoice>): [string, string | undefined, string][] {
  return summary(checkPlausibility(invoice(values)));
}

function hybrid(values: Partial<Hybrid>): Hybrid {
  return {
    standard: "Factur-X",
    declaredVersion: undefined,
    declaredProfile: undefined,
    documentFilename: undefined,
    pdfaPart: undefined,
    xmlFilename: "factur-x.xml",
    ...values,
  };
}

/** An invoice whose only lines are the given ones and whose totals check nothing else. */
function withLines(lines: Line[]): Partial<Invoice> {
  return { lines, totals: totals({ due: "0" }), taxes: [] };
}

describe("makeFinding", () => {
  it("builds a plausibility finding with its keys in order, error by default", () => {
    const finding = makeFinding("VKZ-NET", "Text.", "totals.net");
    expect(Object.entries(finding)).toEqual([
      ["id", "VKZ-NET"],
      ["severity", "error"],
      ["type", "Plausibilität"],
      ["description", "Text."],
      ["explanation", "Text."],
      ["field", "totals.net"],
      [
        "solution",
        "Bitte die Angaben mit dem Rechnungssteller klären und die Originalrechnung korrigieren lassen.",
      ],
      ["step", "plausibility"],
    ]);
    expect(makeFinding("VKZ-DUE", "Text.", "dueDate", "warning").severity).toBe("warning");
  });
});

describe("checkPlausibility header rules", () => {
  it("finds nothing in a consistent invoice", () => {
    expect(checkPlausibility(invoice())).toEqual([]);
  });

  it("reports the five header values first and the due amount after the IBANs", () => {
    const findings = checkPlausibility(
      invoice({
        id: undefined,
        issueDate: undefined,
        currency: undefined,
        seller: { ...invoice().seller, name: undefined },
        buyer: { ...invoice().buyer, name: undefined },
        payments: [payment({ iban: "DE00370400440532013000" })],
        totals: totals({ lines: "100.00", net: "100.00", tax: "19.00", gross: "119.00" }),
      }),
    );
    expect(findings.map((finding) => [finding.id, finding.field, finding.description])).toEqual([
      ["VKZ-REQUIRED", "id", "Rechnungsnummer fehlt."],
      ["VKZ-REQUIRED", "issueDate", "Rechnungsdatum fehlt."],
      ["VKZ-REQUIRED", "currency", "Währung fehlt."],
      ["VKZ-REQUIRED", "seller.name", "Name des Rechnungsstellers fehlt."],
      ["VKZ-REQUIRED", "buyer.name", "Name des Empfängers fehlt."],
      [
        "VKZ-IBAN",
        "payments.0.iban",
        "Die IBAN hat kein unterstütztes Länderformat oder eine ungültige Prüfziffer.",
      ],
      ["VKZ-REQUIRED", "totals.due", "Offener Zahlbetrag fehlt."],
    ]);
  });

  it("counts an empty text as absent", () => {
    expect(check({ id: "" })).toEqual([["VKZ-REQUIRED", "id", "error"]]);
  });

  it.each([
    ["EUR", false],
    ["CHF", false],
    ["eur", true],
    ["EURO", true],
    ["EU", true],
    ["E1R", true],
    ["ÄUR", true],
  ])("currency %s reported: %s", (currency, reported) => {
    expect(check({ currency })).toEqual(reported ? [["VKZ-CURRENCY", "currency", "error"]] : []);
  });
});

describe("dates", () => {
  it.each([
    ["2024-02-29", true],
    ["2023-02-29", false],
    ["2024-02-30", false],
    ["2000-02-29", true],
    ["1900-02-29", false],
    ["0000-02-29", true],
    ["0000-01-01", true],
    ["9999-12-31", true],
    ["2024-04-30", true],
    ["2024-04-31", false],
    ["2024-01-31", true],
    ["2024-13-01", false],
    ["2024-00-10", false],
    ["2024-01-00", false],
    ["2024-2-03", false],
    ["20240203", false],
    [" 2024-02-03", false],
    ["2024-02-03 ", false],
    ["2024-02-03T00:00:00Z", false],
    ["+2024-02-03", false],
    ["２０２４-02-03", false],
    ["", false],
  ])("isValidDate(%j) is %s", (text, valid) => {
    expect(isValidDate(text)).toBe(valid);
  });

  it("checks the five dates in their order, each with its own field", () => {
    expect(
      check({
        issueDate: "2024-02-30",
        dueDate: "31.03.2024",
        deliveryDate: "2023-02-29",
        periodStart: "2024-1-01",
        periodEnd: "2024-13-31",
      }),
    ).toEqual([
      ["VKZ-DATE", "issueDate", "error"],
      ["VKZ-DATE", "dueDate", "error"],
      ["VKZ-DATE", "deliveryDate", "error"],
      ["VKZ-DATE", "periodStart", "error"],
      ["VKZ-DATE", "periodEnd", "error"],
    ]);
  });

  it.each([
    ["2024-03-01", "2024-02-29", [["VKZ-DUE", "dueDate", "warning"]]],
    ["2024-03-01", "2024-03-01", []],
    ["2024-03-01", "2024-02-30", [["VKZ-DATE", "dueDate", "error"]]],
    ["2024-02-30", "2024-01-01", [["VKZ-DATE", "issueDate", "error"]]],
  ])("issue %s, due %s", (issueDate, dueDate, expected) => {
    expect(check({ issueDate, dueDate })).toEqual(expected);
  });

  it.each([
    ["2024-03-01", "2024-02-01", [["VKZ-PERIOD", "periodEnd", "error"]]],
    ["2024-03-01", "2024-03-01", []],
    ["2024-03-01", "2024-03-31", []],
    // Plain text order, whatever the dates' validity.
    [
      "2024-03-01",
      "2024-02-31",
      [
        ["VKZ-DATE", "periodEnd", "error"],
        ["VKZ-PERIOD", "periodEnd", "error"],
      ],
    ],
  ])("period %s to %s", (periodStart, periodEnd, expected) => {
    expect(check({ periodStart, periodEnd })).toEqual(expected);
  });
});

describe("hybrid metadata", () => {
  it.each([
    ["EN 16931", "en16931", false],
    ["EN 16931", "EN_16931", false],
    ["EN 16931", "en-16931", false],
    ["BASIC WL", "BASICWL", false],
    ["EXTENDED", "BASIC", true],
    ["XRechnung CIUS", "XRECHNUNG", false],
    ["XRechnung CIUS", "EN 16931", true],
    ["EN 16931", "XRECHNUNG", true],
  ] as const)("profile %s declared as %s reported: %s", (profile, declaredProfile, reported) => {
    const findings = check({
      format: "ZUGFeRD / Factur-X",
      profile,
      hybrid: hybrid({ declaredProfile }),
    });
    expect(findings.filter(([id]) => id === "VKZ-PDF-PROFILE")).toEqual(
      reported ? [["VKZ-PDF-PROFILE", "hybrid.declaredProfile", "warning"]] : [],
    );
  });

  it("compares the declared XML file name exactly", () => {
    expect(check({ hybrid: hybrid({ documentFilename: "factur-x.xml" }) })).toEqual([]);
    expect(check({ hybrid: hybrid({ documentFilename: "Factur-X.xml" }) })).toEqual([
      ["VKZ-PDF-XML-REFERENCE", "hybrid.documentFilename", "warning"],
    ]);
  });
});

describe("lines and profiles", () => {
  it("reports a missing line list unless the profile carries no lines", () => {
    const empty = { lines: [], totals: totals({ due: "119.00" }) };
    expect(check(empty)).toEqual([["VKZ-LINES", "lines", "error"]]);
    expect(check({ ...empty, format: "ZUGFeRD / Factur-X", profile: "MINIMUM" })).toEqual([
      ["VKZ-PROFILE", "profile", "information"],
    ]);
    expect(check({ ...empty, format: "ZUGFeRD / Factur-X", profile: "BASIC WL" })).toEqual([
      ["VKZ-PROFILE", "profile", "information"],
    ]);
  });
});

describe("IBANs", () => {
  it.each([
    ["DE89370400440532013000", true],
    ["DE89 3704 0044 0532 0130 00", true],
    ["de89370400440532013000", true],
    ["DE89\t3704\n0044\u00a00532\u20030130 00", true],
    ["DE89370400440532013001", false],
    ["DE88370400440532013000", false],
    ["DE8937040044053201300", false],
    ["DE893704004405320130000", false],
    ["NO9386011117947", true],
    ["BE68539007547034", true],
    ["GB82WEST12345698765432", true],
    ["gb82west12345698765432", true],
    ["FR1420041010050500013M02606", true],
    ["MT84MALT011000012345MTLCAST001S", true],
    ["LC55HEMM000100010012001200023015", true],
    ["RU0304452522540817810538091310419", true],
    ["AT611904300234573201", true],
    ["CH9300762011623852957", true],
    // Kazakhstan is not among the accepted countries, whatever its digits.
    ["KZ86125KZT5004100100", false],
    ["XX89370400440532013000", false],
    ["D189370400440532013000", false],
    ["DEAB370400440532013000", false],
    ["DE89-3704-0044-0532-0130-00", false],
    ["DE89", false],
    ["", false],
    ["FI2112345600000785", true],
    // Letters that only full Unicode upper-casing would turn into A-Z.
    ["\ufb012112345600000785", false],
    ["DE89370400440532013000\u0131", false],
  ])("isValidIban(%j) is %s", (text, valid) => {
    expect(isValidIban(text)).toBe(valid);
  });

  // Lengths as the accepted-country table gives them, independent of the module's copy.
  const lengths: Record<string, number> = {};
  for (const [length, countries] of [
    [15, "NO"],
    [16, "BE"],
    [18, "NL DK FI"],
    [19, "SI MK"],
    [20, "AT LU EE LT BA XK"],
    [21, "CH HR LV LI"],
    [22, "DE GB IE BG VA ME RS GE BH CR"],
    [23, "IL AE IQ TL SO OM"],
    [24, "ES SE CZ SK RO AD MD SA PK TN"],
    [25, "PT ST"],
    [26, "IS TR"],
    [27, "FR IT GR MC SM MR BI DJ"],
    [28, "PL HU CY AL AZ LB DO GT SV BY"],
    [29, "UA PS QA BR EG"],
    [30, "JO KW MU"],
    [31, "MT SC"],
    [32, "LC"],
    [33, "RU"],
  ] as const) {
    for (const country of countries.split(" ")) lengths[country] = length;
  }

  /** An IBAN of the given country and length whose check digits are right. */
  function ibanOf(country: string, length: number): string {
    const bban = "1".repeat(length - 4);
    const digits = [...`${bban}${country}00`].map((char) => parseInt(char, 36)).join("");
    const check = 98n - (BigInt(digits) % 97n);
    return `${country}${String(check).padStart(2, "0")}${bban}`;
  }

  it("accepts exactly the 77 listed countries", () => {
    expect(Object.keys(lengths)).toHaveLength(77);
    expect([...IBAN_COUNTRIES].sort()).toEqual(Object.keys(lengths).sort());
  });

  it.each(Object.entries(lengths))("%s takes exactly %i characters", (country, length) => {
    expect(isValidIban(ibanOf(country, length))).toBe(true);
    expect(isValidIban(ibanOf(country, length - 1))).toBe(false);
    expect(isValidIban(ibanOf(country, length + 1))).toBe(false);
  });

  it("reports each failing payment with its position", () => {
    expect(
      check({
        payments: [
          payment({ iban: "DE89370400440532013000" }),
          payment({ code: "30" }),
          payment({ iban: "DE89370400440532013001" }),
        ],
      }),
    ).toEqual([["VKZ-IBAN", "payments.2.iban", "warning"]]);
  });
});

describe("document totals", () => {
  const base = { lines: "100.00", net: "100.00", tax: "19.00", gross: "119.00", due: "119.00" };

  it.each([
    [{ allowances: "10.00", net: "90.00", gross: "109.00", due: "109.00" }, []],
    [{ allowances: "10.00", net: "90", gross: "109.00", due: "109.00" }, []],
    [{ allowances: "10.00", net: "90.01", gross: "109.01", due: "109.01" }, ["VKZ-NET"]],
    [{ charges: "5.00", net: "105.00", gross: "124.00", due: "124.00" }, []],
    [{ gross: "119.01", due: "119.01" }, ["VKZ-GROSS"]],
    [{ due: "118.99" }, ["VKZ-PAYABLE"]],
    [{ prepaid: "19.00", due: "100.00" }, []],
    [{ prepaid: "19.00", rounding: "0.01", due: "100.01" }, []],
    [{ rounding: "-0.01", due: "119.00" }, ["VKZ-PAYABLE"]],
    [{ tax: "19.01", gross: "119.01", due: "119.01" }, ["VKZ-TAX-SUM"]],
    // No declared value, no comparison; a missing line total skips the net rule.
    [{ lines: undefined }, []],
    [{ net: undefined }, []],
    [{ gross: undefined }, []],
    [{ tax: undefined }, []],
  ])("totals %j give %j", (values, expected) => {
    const findings = checkPlausibility(invoice({ totals: totals({ ...base, ...values }) }));
    expect(findings.map((finding) => finding.id)).toEqual(expected);
  });

  it.each([
    // Rounded to cents half away from zero, then compared.
    ["100.004", "100.00", false],
    ["100.005", "100.00", true],
    ["100.005", "100.01", false],
    ["100.0049999", "100.00", false],
    ["-100.005", "-100.01", false],
    ["-100.005", "-100.00", true],
    ["100.00", "100.004", false],
    ["100", "100.0000", false],
    ["+100.00", "0100.", false],
  ])("a line total of %s against a net of %s reported: %s", (lineTotal, net, reported) => {
    const findings = checkPlausibility(
      invoice({
        lines: [],
        profile: "MINIMUM",
        taxes: [],
        totals: totals({ lines: lineTotal, net, due: "0" }),
      }),
    );
    expect(findings.filter((finding) => finding.id === "VKZ-NET").length).toBe(reported ? 1 : 0);
  });

  it("keeps exact digits where floating point would lose them", () => {
    const huge = "12345678901234567890123456789.015";
    const findings = checkPlausibility(
      invoice({
        lines: [],
        profile: "MINIMUM",
        taxes: [],
        totals: totals({ lines: huge, net: "12345678901234567890123456789.02", due: "0" }),
      }),
    );
    expect(findings.map((finding) => finding.id)).toEqual(["VKZ-PROFILE"]);
  });

  it("checks the tax sum only when every entry has an amount", () => {
    const taxes = [
      tax({ category: "S", rate: "19", basis: "100.00", amount: "19.00" }),
      tax({ category: "E", rate: "0", basis: "50.00" }),
    ];
    expect(
      check({ taxes, totals: totals({ ...base, tax: "25.00", gross: "125.00", due: "125.00" }) }),
    ).toEqual([]);
  });

  it.each([
    ["S", "100.00", "19", "19.00", false],
    ["S", "100.00", "19", "19.01", true],
    ["S", "33.33", "19", "6.33", false],
    ["S", "10.50", "7", "0.74", false],
    ["S", "10.50", "7", "0.73", true],
    ["Z", "100.00", "0", "0.00", false],
    ["Z", "100.00", "0", "1.00", true],
    ["E", "100.00", "19", "0.00", false],
    ["AE", "100.00", "19", "0.00", false],
    ["s", "100.00", "19", "0.00", false],
  ])(
    "tax %s of %s at %s%% with amount %s reported: %s",
    (category, basis, rate, amount, reported) => {
      const findings = checkPlausibility(
        invoice({
          taxes: [
            tax({ category: "S", rate: "19", basis: "100.00", amount: "19.00" }),
            tax({ category, rate, basis, amount }),
          ],
          totals: totals({ ...base, tax: undefined }),
        }),
      );
      expect(summary(findings)).toEqual(reported ? [["VKZ-TAX", "taxes.1.amount", "error"]] : []);
    },
  );
});

describe("line sum", () => {
  const total = (lines: string) => totals({ lines, due: "0" });

  it.each([
    ["100.00", []],
    ["100.01", ["VKZ-LINE-SUM"]],
  ])("two lines of 20.00 and 80.00 against %s", (lineTotal, expected) => {
    const findings = checkPlausibility(invoice({ totals: total(lineTotal), taxes: [] }));
    expect(findings.map((finding) => finding.id)).toEqual(expected);
  });

  it("sums the normal and detail lines at any depth when the invoice has subtypes", () => {
    const lines = [
      ciiLine({ id: "1", subtype: "GROUP", net: "30.00" }),
      ciiLine({ id: "1.1", parentId: "1", subtype: "DETAIL", name: "A", net: "10.00" }),
      ciiLine({ id: "1.2", parentId: "1", subtype: "DETAIL", name: "B", net: "20.00" }),
      ciiLine({ id: "2", subtype: "INFORMATION", net: "999.00" }),
      ciiLine({ id: "3", name: "C", net: "5.00" }),
    ];
    const ids = (lineTotal: string) =>
      checkPlausibility(invoice({ lines, taxes: [], totals: total(lineTotal) })).map((f) => f.id);
    expect(ids("35.00")).toEqual([]);
    expect(ids("65.00")).toEqual(["VKZ-LINE-SUM"]);
  });

  it("sums only the top level and skips nested sub-lines without subtypes", () => {
    const nested = [
      ublLine({
        id: "1",
        name: "A",
        net: "20.00",
        children: [ublLine({ id: "1.1", name: "B", net: "5.00" })],
      }),
    ];
    expect(check({ lines: nested, taxes: [], totals: total("999.00") })).toEqual([]);
  });

  it.each([
    [
      "a line of unknown kind",
      [
        ciiLine({ id: "1", name: "A", net: "20.00" }),
        ciiLine({ id: "2", subtype: "TOTAL", net: "20.00" }),
      ],
      [["VKZ-LINE-TYPE", "lines.1.subtype", "warning"]],
    ],
    [
      "a summed line without net",
      [ciiLine({ id: "1", name: "A", net: "20.00" }), ciiLine({ id: "2", name: "B" })],
      [],
    ],
  ])("is skipped for %s", (_name, lines, expected) => {
    expect(check({ lines, taxes: [], totals: total("999.00") })).toEqual(expected);
  });
});

describe("line net", () => {
  it.each([
    [{ quantity: "1", price: "10", baseQuantity: "3", net: "3.33" }, []],
    [{ quantity: "1", price: "10", baseQuantity: "3", net: "3.34" }, ["VKZ-LINE-NET"]],
    [{ quantity: "3", price: "19.99", net: "59.97" }, []],
    [{ quantity: "0.5", price: "0.01", net: "0.01" }, []],
    [{ quantity: "0.5", price: "0.01", net: "0.00" }, ["VKZ-LINE-NET"]],
    [{ quantity: "-2", price: "10.00", net: "-20.00" }, []],
    [
      {
        quantity: "2",
        price: "10.00",
        net: "18.50",
        adjustments: [adjustment(false, "2.00"), adjustment(true, "0.50"), adjustment(false, "")],
      },
      [],
    ],
    [
      { quantity: "2", price: "10.00", net: "20.00", adjustments: [adjustment(false, "2.00")] },
      ["VKZ-LINE-NET"],
    ],
    [{ quantity: "1", price: "10", baseQuantity: "0", net: "10" }, ["VKZ-BASE"]],
    [{ quantity: "1", price: "10", baseQuantity: "0.00", net: "10" }, ["VKZ-BASE"]],
    [{ quantity: "1", price: "10", baseQuantity: "-0", net: "10" }, ["VKZ-BASE"]],
    // Nothing to compute without quantity, price or net.
    [{ price: "10", net: "99" }, []],
    [{ quantity: "1", net: "99" }, []],
    [{ quantity: "1", price: "10" }, []],
  ])("line %j gives %j", (values, expected) => {
    const findings = checkPlausibility(
      invoice({ ...withLines([ublLine({ name: "A", ...values })]) }),
    );
    expect(findings.map((finding) => finding.id)).toEqual(expected);
  });

  it("names the line by its flattened position", () => {
    const lines = [
      ublLine({
        id: "1",
        name: "A",
        quantity: "1",
        price: "1",
        net: "1",
        children: [ublLine({ id: "1.1", quantity: "1", price: "1", net: "2" })],
      }),
      ublLine({ id: "2", quantity: "1", price: "1", baseQuantity: "0", net: "1" }),
    ];
    expect(check(withLines(lines))).toEqual([
      ["VKZ-LINE-NAME", "lines.1.name", "warning"],
      ["VKZ-LINE-NET", "lines.1.net", "error"],
      ["VKZ-LINE-NAME", "lines.2.name", "warning"],
      ["VKZ-BASE", "lines.2.baseQuantity", "error"],
    ]);
  });

  it("runs the name and net checks only on normal and detail lines", () => {
    const lines = ["GROUP", "INFORMATION", "TOTAL", "DETAIL"].map((subtype, index) =>
      ciiLine({ id: String(index), subtype, quantity: "1", price: "1", net: "2" }),
    );
    expect(check(withLines(lines))).toEqual([
      ["VKZ-LINE-TYPE", "lines.2.subtype", "warning"],
      ["VKZ-LINE-NAME", "lines.3.name", "warning"],
      ["VKZ-LINE-NET", "lines.3.net", "error"],
    ]);
  });
});

describe("parent references", () => {
  /** Lines 0..links: line i has the parent i+1, the last one has none. */
  function chain(links: number): Line[] {
    return Array.from({ length: links + 1 }, (_, index) =>
      ciiLine({
        id: `L${index}`,
        name: "A",
        parentId: index < links ? `L${index + 1}` : undefined,
      }),
    );
  }
  const deep = "Zyklischer oder zu tiefer Positionsverweis.";
  const missing = "Übergeordnete Position fehlt oder ist nicht eindeutig.";

  function parentFindings(lines: Line[]): [string | undefined, string][] {
    return checkPlausibility(invoice(withLines(lines)))
      .filter((finding) => finding.id === "VKZ-LINE-PARENT")
      .map((finding) => [finding.field, finding.description]);
  }

  it("accepts a chain of 64 links", () => {
    expect(parentFindings(chain(64))).toEqual([]);
  });

  it("reports the 65th link as too deep, on the one line whose chain has it", () => {
    expect(parentFindings(chain(65))).toEqual([["lines.0.parentId", deep]]);
  });

  it.each([
    ["its own id", [ciiLine({ id: "A", parentId: "A" })], [["lines.0.parentId", deep]]],
    [
      "a cycle of two, and a line running into it",
      [
        ciiLine({ id: "A", parentId: "B" }),
        ciiLine({ id: "B", parentId: "A" }),
        ciiLine({ id: "C", parentId: "A" }),
      ],
      [
        ["lines.0.parentId", deep],
        ["lines.1.parentId", deep],
        ["lines.2.parentId", deep],
      ],
    ],
    [
      "its own id even when another line shares it",
      [ciiLine({ id: "A", parentId: "A" }), ciiLine({ id: "A" })],
      [["lines.0.parentId", deep]],
    ],
    ["a missing parent", [ciiLine({ id: "A", parentId: "X" })], [["lines.0.parentId", missing]]],
    [
      "a parent id that two lines share",
      [ciiLine({ id: "P" }), ciiLine({ id: "P" }), ciiLine({ id: "A", parentId: "P" })],
      [["lines.2.parentId", missing]],
    ],
    [
      "a missing grandparent",
      [ciiLine({ id: "P", parentId: "X" }), ciiLine({ id: "A", parentId: "P" })],
      [
        ["lines.0.parentId", missing],
        ["lines.1.parentId", missing],
      ],
    ],
    ["a parent without id of its own", [ciiLine({ parentId: "P" }), ciiLine({ id: "P" })], []],
  ])("reports %s", (_name, lines, expected) => {
    expect(parentFindings(lines)).toEqual(expected);
  });

  it("stays bounded on a long chain", () => {
    const findings = parentFindings(chain(5000));
    expect(findings).toHaveLength(5000 - 64);
    expect(findings.every(([, text]) => text === deep)).toBe(true);
  });
});

describe("group subtotals", () => {
  function groupFindings(children: Line[], net: string, id: string | undefined = "G"): string[] {
    const lines = [ciiLine({ id, subtype: "GROUP", net }), ...children];
    return checkPlausibility(invoice(withLines(lines)))
      .filter((finding) => finding.id === "VKZ-GROUP-SUM")
      .map((finding) => finding.field ?? "");
  }
  const detail = (net: string | undefined, parentId = "G") =>
    ciiLine({ id: `D${net}`, parentId, subtype: "DETAIL", name: "A", net });

  it.each([
    [["0.125", "0.000"], "0.13", false],
    [["0.125", "0.000"], "0.12", true],
    [["-0.125", "0.000"], "-0.12", false],
    [["-0.125", "0.000"], "-0.13", true],
    [["10.00", "20.00"], "30.00", false],
    [["10.00", "20.00"], "30", false],
    [["10.00", "20.00"], "30.01", true],
  ])("details %j against %s reported: %s", (nets, net, reported) => {
    expect(
      groupFindings(
        nets.map((value) => detail(value)),
        net,
      ),
    ).toEqual(reported ? ["lines.0.net"] : []);
  });

  it("sums direct group children and leaves normal, information and grandchildren out", () => {
    const children = [
      ciiLine({ id: "G2", parentId: "G", subtype: "GROUP", net: "5.00" }),
      ciiLine({ id: "D1", parentId: "G2", subtype: "DETAIL", name: "A", net: "5.00" }),
      ciiLine({ id: "D2", parentId: "G", subtype: "DETAIL", name: "B", net: "10.00" }),
      ciiLine({ id: "N", parentId: "G", name: "C", net: "100.00" }),
      ciiLine({ id: "I", parentId: "G", subtype: "INFORMATION", net: "100.00" }),
    ];
    expect(groupFindings(children, "15.00")).toEqual([]);
    expect(groupFindings(children, "20.00")).toEqual(["lines.0.net"]);
  });

  it.each([
    ["a group without id", [detail("1.00", "")], "9.00", undefined],
    [
      "a group of normal children only",
      [ciiLine({ id: "N", parentId: "G", name: "A", net: "1.00" })],
      "9.00",
      "G",
    ],
    ["a child without net", [detail("1.00"), detail(undefined)], "9.00", "G"],
    ["a group without children", [], "9.00", "G"],
  ])("skips %s", (_name, children, net, id) => {
    expect(groupFindings(children, net, id)).toEqual([]);
  });
});

describe("per-line order", () => {
  it("runs every line rule for one line before the next line", () => {
    const lines = [
      ciiLine({ id: "G", subtype: "GROUP", parentId: "G", net: "1.00" }),
      ciiLine({
        id: "D",
        subtype: "DETAIL",
        parentId: "G",
        quantity: "1",
        price: "1",
        baseQuantity: "0",
        net: "2.00",
      }),
      ciiLine({ id: "X", subtype: "Group", parentId: "nowhere" }),
    ];
    expect(check(withLines(lines))).toEqual([
      ["VKZ-LINE-PARENT", "lines.0.parentId", "error"],
      ["VKZ-GROUP-SUM", "lines.0.net", "error"],
      ["VKZ-LINE-PARENT", "lines.1.parentId", "error"],
      ["VKZ-LINE-NAME", "lines.1.name", "warning"],
      ["VKZ-BASE", "lines.1.baseQuantity", "error"],
      ["VKZ-LINE-TYPE", "lines.2.subtype", "warning"],
      ["VKZ-LINE-PARENT", "lines.2.parentId", "error"],
    ]);
  });
});

describe("purity", () => {
  it("leaves the invoice unchanged", () => {
    const subject = invoice({
      id: undefined,
      lines: [ublLine({ quantity: "1", price: "1", net: "3" })],
    });
    const copy = structuredClone(subject);
    checkPlausibility(subject);
    expect(subject).toEqual(copy);
  });
});
