import { describe, expect, it } from "vitest";
import { tax } from "./fixtures";
import { lineTaxText } from "./lineTexts";

describe("lineTaxText", () => {
  it.each([
    [{ rate: "19" }, "19 %"],
    [{ category: "E" }, "E"],
    [{}, "–"],
    [{ rate: "7", dueDateTypeCode: "29" }, "7 % · Steuerzeitpunkt 29"],
    [{ rate: "0", exemptions: ["Steuerfrei", "§ 4"] }, "0 %Steuerfrei; § 4"],
    [{ rate: "0", exemptionCodes: ["VATEX-EU-G", "X2"] }, "0 % VATEX-EU-G; X2"],
    [
      { category: "E", dueDateTypeCode: "5", exemptions: ["frei"], exemptionCodes: ["X1"] },
      "E · Steuerzeitpunkt 5frei X1",
    ],
    [{ rate: "0", exemption: "Ausfuhr", exemptionCode: "VATEX-EU-G" }, "0 %Ausfuhr VATEX-EU-G"],
  ])("writes %j as %s", (values, text) => {
    expect(lineTaxText(tax(values))).toBe(text);
  });
});
