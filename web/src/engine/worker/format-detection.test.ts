import { describe, expect, it } from "vitest";
import { detectFormat } from "./format-detection";

describe("detectFormat", () => {
  it.each([
    [
      "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0",
      "XRechnung",
      "XRechnung CIUS",
    ],
    [
      "urn:cen.eu:en16931:2017#conformant#urn:xeinkauf.de:kosit:extension:XRECHNUNG_3.0",
      "XRechnung",
      "XRechnung CIUS",
    ],
    ["urn:factur-x.eu:1p0:minimum", "ZUGFeRD / Factur-X", "MINIMUM"],
    ["urn:factur-x.eu:1p0:basicwl", "ZUGFeRD / Factur-X", "BASIC WL"],
    ["urn:zugferd.de:2p0:basic-wl", "ZUGFeRD / Factur-X", "BASIC WL"],
    ["urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", "ZUGFeRD / Factur-X", "BASIC"],
    [
      "urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended",
      "ZUGFeRD / Factur-X",
      "EXTENDED",
    ],
    [
      "urn:cen.eu:en16931:2017#conformant#urn:zugferd.de:2p0:extended",
      "ZUGFeRD / Factur-X",
      "EXTENDED",
    ],
    ["urn:cen.eu:en16931:2017", "EN 16931", "EN 16931"],
    ["URN:CEN.EU:EN16931:2017", "EN 16931", "EN 16931"],
    // "extended" is tested before "en16931", so this is no EN 16931 invoice.
    ["urn:cen.eu:en16931:2017#conformant#urn:example:extended", "CII", "EXTENDED"],
    ["urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", "CII", undefined],
    ["urn:fdc:peppol.eu:2017:poacc:billing:01:1.0", "CII", undefined],
    ["", "CII", undefined],
    [undefined, "CII", undefined],
  ])("%s gives %s / %s", (identifier, format, profile) => {
    expect(detectFormat(identifier)).toEqual({ format, profile });
  });

  it("lets xrechnung win over every other substring", () => {
    expect(detectFormat("urn:factur-x.eu:extended:xrechnung:minimum")).toEqual({
      format: "XRechnung",
      profile: "XRechnung CIUS",
    });
  });
});
