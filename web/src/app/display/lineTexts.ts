import type { ProductAttribute, Tax } from "../../engine/shared";

function present(text: string | undefined): text is string {
  return text !== undefined && text !== "";
}

function listOrSingle(list: string[] | undefined, single: string | undefined): string[] {
  if (list !== undefined && list.length > 0) return list;
  return present(single) ? [single] : [];
}

/** Exemption reasons joined by "; ", a blank, the reason codes joined by "; "; empty parts dropped. */
export function exemptionText(tax: Tax): string {
  return [
    listOrSingle(tax.exemptions, tax.exemption).join("; "),
    listOrSingle(tax.exemptionCodes, tax.exemptionCode).join("; "),
  ]
    .filter(present)
    .join(" ");
}

/** Name (else code), ": " and the value, else measure and unit joined by a blank. */
export function attributeText(attribute: ProductAttribute): string {
  const label = attribute.name ?? attribute.code ?? "";
  const value = attribute.value ?? [attribute.measure, attribute.unit].filter(present).join(" ");
  return `${label}: ${value}`;
}

/** The reasons follow the rate or due-date code directly; a blank leads the codes. */
export function lineTaxText(tax: Tax): string {
  let text = tax.rate !== undefined ? `${tax.rate} %` : (tax.category ?? "–");
  if (tax.dueDateTypeCode !== undefined) text += ` · Steuerzeitpunkt ${tax.dueDateTypeCode}`;
  text += listOrSingle(tax.exemptions, tax.exemption).join("; ");
  const codes = listOrSingle(tax.exemptionCodes, tax.exemptionCode).join("; ");
  return codes !== "" ? `${text} ${codes}` : text;
}
