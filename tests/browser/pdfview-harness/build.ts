import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { pdfjsResources } from "../../../web/scripts/pdfjs-resources.ts";
import { buildHarness, type TestFolder } from "../support/harness";

/** Builds the page with the PDF tab bodies, with the stylesheet and pdf.js's resources. */
export function buildPdfViewHarness(): Promise<TestFolder> {
  return buildHarness(new URL("./", import.meta.url), [react(), tailwindcss(), pdfjsResources()]);
}
