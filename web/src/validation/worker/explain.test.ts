import { describe, expect, it } from "vitest";
import { explainOfficialMessage } from "./explain";

const AMOUNT = {
  explanation:
    "Ein Betrag oder eine Summenbeziehung entspricht nicht der Regel. Die technische Meldung nennt die betroffenen Werte.",
  solution:
    "Positionen, Steueraufschlüsselung und Rechnungssummen beim Aussteller abgleichen lassen.",
};
const MANDATORY = {
  explanation: "Eine vorgeschriebene Angabe fehlt oder ist nicht zulässig.",
  solution:
    "Die in der technischen Meldung genannte Pflichtangabe ergänzen oder korrigieren lassen.",
};
const OTHER = {
  explanation:
    "Das offizielle Regelwerk meldet eine Abweichung. Regel-ID und XML-Fundstelle helfen bei der Korrektur.",
  solution: "Technische Meldung und Regel-ID an den Rechnungssteller weitergeben.",
};

describe("explainOfficialMessage", () => {
  it.each([
    ["[BR-CO-10]-Sum of Invoice line net amount", AMOUNT],
    ["the TOTAL is wrong", AMOUNT],
    ["inside a longer word: Consumption", AMOUNT],
    ["Rechnungsbetrag fehlt", AMOUNT],
    ["Die SUMME stimmt nicht", AMOUNT],
    // The amount rule comes first, even for a mandatory amount.
    ["The amount shall have two decimals", AMOUNT],
    ["Each line shall have an identifier", MANDATORY],
    ["An invoice SHALL contain a buyer", MANDATORY],
    ["A reason shall be provided", MANDATORY],
    ["The seller name is mandatory", MANDATORY],
    ["A scheme id is Required", MANDATORY],
    ["Die Rechnung muss eine Leitweg-ID enthalten", MANDATORY],
    ["Das Datum MUSS angegeben werden", MANDATORY],
    ["Each line shall\nhave an identifier", OTHER],
    ["Die Rechnung muss\r\nenthalten", OTHER],
    ["have it as you shall", OTHER],
    ["Invalid content was found starting with element DueDate", OTHER],
    ["", OTHER],
  ])("explains %j", (message, expected) => {
    expect(explainOfficialMessage(message)).toEqual(expected);
  });
});
