import { describe, expect, it } from "vitest";
import { sessionDocument } from "./fixtures";
import { selectedDocument, selectionAfterClose, sessionBytes, withoutDocument } from "./session";
import { availableTabs, effectiveTab, openingTab, type TabId } from "./tabs";

const invoiceDoc = sessionDocument({ key: "invoice" });
const withAttachments = sessionDocument({ key: "attached", attachments: 2 });
const hybrid = sessionDocument({ key: "hybrid", pdf: true, attachments: 1 });
const plainPdf = sessionDocument({ key: "pdf", noInvoice: true, pdf: true });
const failed = sessionDocument({ key: "failed", noInvoice: true, error: "Die Datei ist leer." });
const failedWithAttachments = sessionDocument({
  key: "odd",
  noInvoice: true,
  pdf: true,
  attachments: 1,
});

describe("tabs of a document", () => {
  it.each<[string, ReturnType<typeof sessionDocument>, TabId, TabId[]]>([
    ["an invoice", invoiceDoc, "overview", ["overview", "details", "lines", "validation", "xml"]],
    [
      "an invoice with attachments",
      withAttachments,
      "overview",
      ["overview", "details", "lines", "validation", "xml", "attachments"],
    ],
    [
      "a hybrid PDF",
      hybrid,
      "overview",
      ["overview", "details", "lines", "validation", "xml", "attachments", "pdf", "compare"],
    ],
    ["a PDF without invoice", plainPdf, "pdf", ["validation", "pdf"]],
    ["a failed XML file", failed, "validation", ["validation"]],
    [
      "no invoice, PDF and attachments",
      failedWithAttachments,
      "pdf",
      ["validation", "pdf", "attachments"],
    ],
  ])("%s", (_name, document, opening, tabs) => {
    expect(openingTab(document)).toBe(opening);
    expect(availableTabs(document)).toEqual(tabs);
  });

  it("shows the chosen tab only while the document has it", () => {
    expect(effectiveTab("attachments", availableTabs(withAttachments))).toBe("attachments");
    expect(effectiveTab("attachments", availableTabs(invoiceDoc))).toBe("overview");
    expect(effectiveTab("pdf", availableTabs(failed))).toBe("validation");
    expect(effectiveTab("overview", availableTabs(undefined))).toBeUndefined();
  });
});

describe("selection and closing", () => {
  const session = [invoiceDoc, withAttachments, plainPdf];

  it("shows the selected document, else the first imported one", () => {
    expect(selectedDocument(session, "pdf")).toBe(plainPdf);
    expect(selectedDocument(session, "")).toBe(invoiceDoc);
    expect(selectedDocument(session, "closed-meanwhile")).toBe(invoiceDoc);
    expect(selectedDocument([], "")).toBeUndefined();
  });

  it("closing the selected document falls back to the first, keeping the tab where it can", () => {
    // "Anhänge" shown on the selected document, which is then closed.
    const active: TabId = "attachments";
    const first = [withAttachments, hybrid, invoiceDoc];
    let rest = withoutDocument(first, "attached");
    let key = selectionAfterClose("attached", "attached");
    expect(key).toBe("");
    expect(effectiveTab(active, availableTabs(selectedDocument(rest, key)))).toBe("attachments");

    rest = withoutDocument([withAttachments, invoiceDoc], "attached");
    key = selectionAfterClose("attached", "attached");
    expect(effectiveTab(active, availableTabs(selectedDocument(rest, key)))).toBe("overview");
  });

  it("closing another document keeps the selection and the order", () => {
    expect(selectionAfterClose("pdf", "invoice")).toBe("pdf");
    expect(withoutDocument(session, "attached")).toEqual([invoiceDoc, plainPdf]);
  });

  it("counts the original bytes of the session", () => {
    const small = sessionDocument({ key: "s", bytes: 10 });
    const large = sessionDocument({ key: "l", bytes: 2048 });
    expect(sessionBytes([small, large])).toBe(2058);
    expect(sessionBytes([])).toBe(0);
  });
});
