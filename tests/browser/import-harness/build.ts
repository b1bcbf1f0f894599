import { pdfjsResources } from "../../../web/scripts/pdfjs-resources.ts";
import { buildHarness, type TestFolder } from "../support/harness";

/** Builds the page that drives the import job, with pdf.js's resources. */
export function buildImportHarness(): Promise<TestFolder> {
  return buildHarness(new URL("./", import.meta.url), [pdfjsResources()]);
}
