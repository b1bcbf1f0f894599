/**
 * Provider details of this build. The terms quote them and the footer links the
 * imprint; the values are placeholders on a reserved example domain until the
 * publisher of a release fills in its own.
 */
export const providerConfig = Object.freeze({
  /** The provider's name line, shown in bold above the terms. */
  name: "Larkmoor",
  postalAddress: "Musterstraße 1, 12345 Musterstadt, Deutschland",
  email: "kontakt@example.org",
  /** The imprint page behind "Impressum" and "Vollständiges Impressum". */
  imprintUrl: "https://www.example.org/impressum",
  /** The update server's address as the terms name it. */
  updateServerUrl: "https://updates.example.org",
} as const);
