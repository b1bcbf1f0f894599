import type { InvoiceFormat, InvoiceProfile, Maybe } from "../shared";

export interface DetectedFormat {
  format: InvoiceFormat;
  profile: Maybe<InvoiceProfile>;
}

/**
 * Format and profile from the customization (UBL) or guideline (CII) identifier, tested
 * by substrings in a fixed order.
 * The UBL mapping turns the format "CII" into "UBL"; the CII mapping keeps it.
 */
export function detectFormat(identifier: Maybe<string>): DetectedFormat {
  const id = (identifier ?? "").toLowerCase();
  if (id.includes("xrechnung")) return { format: "XRechnung", profile: "XRechnung CIUS" };
  let profile: Maybe<InvoiceProfile>;
  if (id.includes("minimum")) profile = "MINIMUM";
  else if (id.includes("basicwl") || id.includes("basic-wl")) profile = "BASIC WL";
  else if (id.includes("basic")) profile = "BASIC";
  else if (id.includes("extended")) profile = "EXTENDED";
  else if (id.includes("en16931")) profile = "EN 16931";
  let format: InvoiceFormat;
  if (id.includes("factur-x") || id.includes("zugferd")) format = "ZUGFeRD / Factur-X";
  else if (profile === "EN 16931") format = "EN 16931";
  else format = "CII";
  return { format, profile };
}
