import website from "../../../../config/website.json";

/**
 * Provider details of this build, from the build's configuration: the terms quote
 * them and link the imprint. The shipped values are placeholders on a reserved
 * example domain until a publisher fills in its own.
 */
export const providerConfig = Object.freeze({
  /** The provider's name line, shown in bold above the terms. */
  name: website.provider.name,
  postalAddress: website.provider.postalAddress,
  email: website.provider.email,
  /** The imprint page behind "Vollständiges Impressum" (the footer links the same page). */
  imprintUrl: website.imprint,
  /** The product's web page, where the portable version's downloads are offered. */
  productUrl: website.product,
  /** The update server's address as the terms name it. */
  updateServerUrl: website.updateServer,
});
