import { describe, expect, it } from "vitest";
import { parseXmlSafely } from "./xml";
import {
  allByPath,
  attrOf,
  childElements,
  decimalAt,
  decimalGuard,
  firstByPath,
  namespaceTable,
  textAt,
} from "./xml-paths";

const CAC = namespaceTable.cac;
const DECIMAL_ERROR = "Ungültiger oder zu großer Dezimalwert in der Rechnung.";

function root(xml: string) {
  const element = parseXmlSafely(xml).documentElement;
  if (element === null) throw new Error("no root");
  return element;
}

const doc = root(
  `<r xmlns:cac="${CAC}" xmlns:x="${CAC}" xmlns:cbc="${namespaceTable.cbc}">` +
    `<cac:A><cbc:B>first</cbc:B></cac:A>` +
    `<x:A><cbc:B>second</cbc:B><cbc:C>c</cbc:C></x:A>` +
    `<cac:D unit="kg" empty="" blank=" x "/>` +
    `<cac:E>  <!-- gone --> in<![CDATA[ side ]]>\u00a0\u2028\ufeff</cac:E>` +
    `<cac:F><cbc:G> 1</cbc:G><cbc:G>2 </cbc:G></cac:F>` +
    `<cbc:B>  </cbc:B>` +
    `</r>`,
);

describe("path functions", () => {
  it("match by namespace URI and local name whatever the prefix", () => {
    expect(childElements(doc, CAC, "A")).toHaveLength(2);
    expect(childElements(doc, namespaceTable.cbc, "A")).toHaveLength(0);
    expect(childElements(undefined, CAC, "A")).toEqual([]);
  });

  it("take the first match at each step and never backtrack", () => {
    expect(textAt(doc, "cac:A/cbc:B")).toBe("first");
    // The first cac:A lacks cbc:C; the second has it, but is not looked at.
    expect(firstByPath(doc, "cac:A/cbc:C")).toBeUndefined();
    expect(allByPath(doc, "cac:A/cbc:C")).toEqual([]);
  });

  it("list every match of the last step below the first path", () => {
    expect(allByPath(doc, "cac:F/cbc:G").map((g) => textAt(g))).toEqual(["1", "2"]);
    expect(allByPath(doc, "cac:A")).toHaveLength(2);
    expect(allByPath(undefined, "cac:A")).toEqual([]);
  });

  it("trim text with every Unicode white space, keep comments out, count CDATA in", () => {
    expect(textAt(doc, "cac:E")).toBe("in side");
    expect(textAt(doc, "cbc:B")).toBeUndefined();
    expect(textAt(undefined)).toBeUndefined();
    expect(textAt(doc, "cac:Missing")).toBeUndefined();
  });

  it("read attributes untrimmed; empty or missing is absent", () => {
    const d = firstByPath(doc, "cac:D");
    expect(attrOf(d, "unit")).toBe("kg");
    expect(attrOf(d, "blank")).toBe(" x ");
    expect(attrOf(d, "empty")).toBeUndefined();
    expect(attrOf(d, "none")).toBeUndefined();
    expect(attrOf(undefined, "unit")).toBeUndefined();
  });

  it.each(["zz:A", "A", ":A", "toString:A"])("refuse the unknown prefix in %s", (path) => {
    expect(() => firstByPath(doc, path)).toThrow("Interner Namespacefehler.");
    expect(() => allByPath(doc, path)).toThrow("Interner Namespacefehler.");
  });
});

describe("decimalGuard", () => {
  it.each([
    "0",
    "12",
    "-12.50",
    "+0012.",
    ".5",
    "-.5",
    "+.25",
    "1.",
    "9".repeat(80),
    `-${"1".repeat(79)}`,
  ])("passes %s unchanged", (value) => {
    expect(decimalGuard(value)).toBe(value);
  });

  it.each([
    "1,5",
    "1e3",
    ".",
    "-",
    "+",
    "1 000",
    "1.2.3",
    "١٢",
    "0x10",
    "NaN",
    "Infinity",
    "--1",
    "9".repeat(81),
    `-${"1".repeat(80)}`,
  ])("refuses %s", (value) => {
    expect(() => decimalGuard(value)).toThrow(DECIMAL_ERROR);
  });

  it("lets an absent value pass as absent", () => {
    expect(decimalGuard(undefined)).toBeUndefined();
  });

  it("checks the trimmed text of the element", () => {
    const amounts = root(
      `<r xmlns:cbc="${namespaceTable.cbc}"><cbc:A>\n  12.30\t</cbc:A><cbc:B>1 2</cbc:B></r>`,
    );
    expect(decimalAt(amounts, "cbc:A")).toBe("12.30");
    expect(decimalAt(amounts, "cbc:C")).toBeUndefined();
    expect(() => decimalAt(amounts, "cbc:B")).toThrow(DECIMAL_ERROR);
  });
});
