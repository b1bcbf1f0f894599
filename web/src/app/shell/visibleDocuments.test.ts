import { describe, expect, it } from "vitest";
import { sessionDocument } from "./fixtures";
import {
  defaultListSettings,
  formatOptions,
  resetFilters,
  sellerOptions,
  visibleDocuments,
  type ListSettings,
} from "./visibleDocuments";
import { emptyRecord, UBL_PARTY_KEYS, type Party } from "../../engine/shared";
import { totals } from "../../engine/testing/invoice-fixture";

const party = (name: string | undefined): Party =>
  Object.assign(emptyRecord(UBL_PARTY_KEYS), { name });

const session = [
  sessionDocument({
    key: "a",
    filename: "Strom-März.xml",
    status: "passed",
    invoice: {
      id: "R-100",
      seller: party("Überland Energie GmbH"),
      buyer: party("Kunde AG"),
      issueDate: "2024-01-15",
      totals: totals({ due: "1234.50" }),
      format: "XRechnung",
    },
  }),
  sessionDocument({
    key: "b",
    filename: "b.xml",
    status: "warning",
    invoice: {
      id: "R-200",
      seller: party("Zeta KG"),
      buyer: party("Beta GmbH"),
      issueDate: "2024-02-01",
      totals: totals({ due: "99.00" }),
      format: "ZUGFeRD / Factur-X",
    },
  }),
  sessionDocument({ key: "c", filename: "scan.pdf", noInvoice: true, pdf: true }),
  sessionDocument({
    key: "d",
    filename: "d.xml",
    status: "failed",
    invoice: {
      id: undefined,
      seller: party("Zeta KG"),
      buyer: party("Kunde AG"),
      issueDate: "2024-01-15",
      totals: totals({}),
      format: "EN 16931",
    },
  }),
  sessionDocument({
    key: "e",
    filename: "e.xml",
    status: "unavailable",
    invoice: {
      id: "R-300",
      seller: party(undefined),
      buyer: party("Kunde AG"),
      issueDate: undefined,
      totals: totals({ due: "10" }),
      format: "XRechnung",
    },
  }),
];

describe("visibleDocuments", () => {
  it.each<[string, Partial<ListSettings>, string[]]>([
    ["no search, no filter", {}, ["a", "b", "c", "d", "e"]],
    ["search in the seller name", { search: "überland" }, ["a"]],
    ["search lower-cases German upper case", { search: "ÜBERLAND" }, ["a"]],
    ["search in the filename", { search: "märz" }, ["a"]],
    ["search across joined fields: buyer, blank, date", { search: "KUNDE AG 2024" }, ["a", "d"]],
    ["search is not trimmed", { search: " r-200" }, ["b"]],
    ["absent values join as empty texts", { search: "scan.pdf  " }, ["c"]],
    ["ISO date finds a month", { search: "2024-01" }, ["a", "d"]],
    ["German date notation finds nothing", { search: "15.01.2024" }, []],
    ["amount matches its stored text", { search: "1234.5" }, ["a"]],
    ["displayed amount finds nothing", { search: "1.234,50" }, []],
    ["format filter", { format: "XRechnung" }, ["a", "e"]],
    ["status filter", { status: "unavailable" }, ["c", "e"]],
    ["status filter not-run lists nothing", { status: "not-run" }, []],
    ["seller filter matches exactly", { seller: "Zeta KG" }, ["b", "d"]],
    ["seller filter is case-sensitive", { seller: "zeta kg" }, []],
    ["date from drops documents without a date", { dateFrom: "2024-01-15" }, ["a", "b", "d"]],
    ["date to drops documents without a date", { dateTo: "2024-01-15" }, ["a", "d"]],
    ["both bounds", { dateFrom: "2024-01-16", dateTo: "2024-02-01" }, ["b"]],
    [
      "date descending: ties keep import order, missing last",
      { sort: "date" },
      ["b", "a", "d", "c", "e"],
    ],
    [
      "seller A–Z: missing first, locale collation, ties in import order",
      { sort: "supplier" },
      ["c", "e", "a", "b", "d"],
    ],
    ["filter and sort together", { search: "r-", sort: "supplier" }, ["e", "a", "b"]],
    ["format filter and date sort", { format: "XRechnung", sort: "date" }, ["a", "e"]],
  ])("%s", (_name, settings, keys) => {
    const shown = visibleDocuments(
      session,
      { ...defaultListSettings, ...settings },
      new Intl.Collator("de"),
    );
    expect(shown.map((document) => document.key)).toEqual(keys);
  });

  it("leaves the session in import order", () => {
    visibleDocuments(session, { ...defaultListSettings, sort: "date" });
    expect(session.map((document) => document.key)).toEqual(["a", "b", "c", "d", "e"]);
  });
});

describe("filter options", () => {
  it("lists formats and non-empty seller names in order of first appearance", () => {
    expect(formatOptions(session)).toEqual(["XRechnung", "ZUGFeRD / Factur-X", "EN 16931"]);
    expect(sellerOptions(session)).toEqual(["Überland Energie GmbH", "Zeta KG"]);
  });

  it("resets the five filters and keeps search and order", () => {
    const settings: ListSettings = {
      search: "x",
      format: "CII",
      status: "failed",
      seller: "Zeta KG",
      dateFrom: "2024-01-01",
      dateTo: "2024-12-31",
      sort: "date",
    };
    expect(resetFilters(settings)).toEqual({ ...defaultListSettings, search: "x", sort: "date" });
  });
});
