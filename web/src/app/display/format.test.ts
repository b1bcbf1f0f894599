import { describe, expect, it } from "vitest";
import { formatCurrency, formatDate } from "./format";

const NBSP = "\u00a0";

describe("formatCurrency", () => {
  it.each([
    ["1234.5", "EUR", `1.234,50${NBSP}€`],
    ["0.125", "EUR", `0,125${NBSP}€`],
    ["1.000", "EUR", `1,00${NBSP}€`],
    ["-0.001", "EUR", `-0,001${NBSP}€`],
    ["-5.00", "EUR", `-5,00${NBSP}€`],
    ["1234.5", "eur", `1.234,50${NBSP}€`],
    ["+007.5", "EUR", `7,50${NBSP}€`],
    [".5", "EUR", `0,50${NBSP}€`],
    ["5.", "EUR", `5,00${NBSP}€`],
    ["1000000", "EUR", `1.000.000,00${NBSP}€`],
    ["0.1", "USD", `0,10${NBSP}$`],
    ["1234.5", "JPY", `1.234,5${NBSP}¥`],
    ["1234", "JPY", `1.234${NBSP}¥`],
    ["7", "XYZ", `7,00${NBSP}XYZ`],
    // Beyond a double's precision: every digit stays.
    ["12345678901234567890.12", "EUR", `12.345.678.901.234.567.890,12${NBSP}€`],
    // Beyond 20 decimals: cut to 20, half away from zero.
    ["0.123456789012345678904", "EUR", `0,1234567890123456789${NBSP}€`],
    ["0.123456789012345678905", "EUR", `0,12345678901234567891${NBSP}€`],
    ["-9.999999999999999999995", "EUR", `-10,00${NBSP}€`],
  ])("%s in %s reads %s", (value, code, expected) => {
    expect(formatCurrency(value, code)).toBe(expected);
  });

  it("formats in euro without a code", () => {
    expect(formatCurrency("1234.5")).toBe(`1.234,50${NBSP}€`);
  });

  it.each([
    ["1234.5", "EURO", "1234.5 EURO"],
    ["-0.50", "E1R", "-0.50 E1R"],
    ["3", "", "3 "],
  ])("a code the formatter refuses gives the stored value: %s %s", (value, code, expected) => {
    expect(formatCurrency(value, code)).toBe(expected);
  });

  it("shows a dash without a value", () => {
    expect(formatCurrency(undefined, "EUR")).toBe("–");
    expect(formatCurrency()).toBe("–");
  });
});

describe("formatDate", () => {
  it.each([
    ["2024-01-15", "15.01.2024"],
    ["2024-13-45", "45.13.2024"],
    ["20240115", "20240115"],
    ["2024-1-15", "2024-1-15"],
    ["15.01.2024", "15.01.2024"],
    ["2024-01-15T10:00:00", "2024-01-15T10:00:00"],
    ["", "–"],
    [undefined, "–"],
  ])("%s reads %s", (value, expected) => {
    expect(formatDate(value)).toBe(expected);
  });
});
