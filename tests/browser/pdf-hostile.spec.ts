import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  ccittAttachment,
  HOSTILE_FORMS,
  UNREADABLE,
} from "./support/hostile-pdf";
import { testSite } from "./support/site";
import { buildPdfHarness } from "./pdf-harness/build";

const site = testSite(buildPdfHarness);
let page: Page;

beforeAll(async () => {
  page = await site.browser.newPage();
  await page.goto(`${site.origin}/index.html`);
  await page.waitForFunction(() => window.pdfHarness !== undefined);
});

describe("hostile PDFs in the extraction", () => {
  it.each(HOSTILE_FORMS.map((form) => [form.form, form] as const))(
    "refuses %s",
    async (_label, form) => {
      const pdf = await form.build();
      const outcome = await page.evaluate(
        (base64) => window.pdfHarness!.extract(base64, "never"),
        Buffer.from(pdf).toString("base64"),
      );
      expect(outcome.ok ? "opened" : outcome.message).toBe(form.refusal);
      // The page still answers: the check ran in a worker and ended with it.
      expect(await page.evaluate(() => 1 + 1)).toBe(2);
    },
  );
});

describe("pdf.js failing in its own code", () => {
  it("ends an attachment it cannot decode with the German message", async () => {
    const pdf = await ccittAttachment();
    const outcome = await page.evaluate(
      (base64) => window.pdfHarness!.extract(base64, "never"),
      Buffer.from(pdf).toString("base64"),
    );
    expect(outcome.ok ? "opened" : outcome.message).toBe(UNREADABLE);
  });
});
