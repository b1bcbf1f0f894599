import { describe, expect, it } from "vitest";
import { HOSTILE_FORMS, manyImagesPage } from "./support/hostile-pdf";
import {
  HarnessSession,
  reading,
  settled,
  show,
} from "./pdfview-harness/session";

const session = HarnessSession.forTests();

describe("hostile PDFs in the PDF view", () => {
  it.each(HOSTILE_FORMS.map((form) => [form.form, form] as const))(
    "does not open %s",
    async (_label, form) => {
      const page = await session.open();
      const running = session.runningFromNow();
      await show(page, "pdf", await form.build());
      await settled(page);
      expect(await reading(page)).toMatchObject({
        pageText: "Seite 1 / –",
        alert: "PDF kann nicht sicher angezeigt werden.",
      });
      // The check's worker has ended with its answer; pdf.js never started.
      await page.waitForFunction(() => true);
      expect(running()).toEqual([]);
      await page.close();
    },
  );

  it("stops a page whose decoded images pass their bound and closes its document", async () => {
    const page = await session.open();
    await show(page, "pdf", await manyImagesPage(300, 4000));
    await page.waitForFunction(
      () =>
        document.querySelector(
          "section[aria-label='Original-PDF'] [role=alert]",
        ) !== null,
      undefined,
      { timeout: 60000 },
    );
    expect(await reading(page)).toMatchObject({
      pageText: "Seite 1 / –",
      alert: "PDF-Seite überschreitet das Speicherlimit.",
    });
    await page.close();
  });
});
