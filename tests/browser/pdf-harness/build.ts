import { pdfjsResources } from "../../../web/scripts/pdfjs-resources.ts";
import { buildHarness, type TestFolder } from "../support/harness";

/** Builds the page that calls the PDF extraction, with pdf.js's resources. */
export function buildPdfHarness(): Promise<TestFolder> {
  return buildHarness(new URL("./", import.meta.url), [pdfjsResources()]);
}
