import { describe, expect, it, vi } from "vitest";
import { sessionDocument } from "./fixtures";
import { selectedDocument, selectionAfterClose, sessionBytes } from "./session";
import { createSessionStore } from "./sessionStore";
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

  /** A store holding the given documents, as the session after their import. */
  function storeWith(documents: ReturnType<typeof sessionDocument>[]) {
    const store = createSessionStore();
    documents.forEach(store.append);
    return store;
  }

  it("closing the selected document falls back to the first, keeping the tab where it can", () => {
    // "Anhänge" is shown on the selected document, which is then closed.
    const active: TabId = "attachments";
    let store = storeWith([withAttachments, hybrid, invoiceDoc]);
    store.close("attached");
    let key = selectionAfterClose("attached", "attached");
    expect(key).toBe("");
    const next = selectedDocument(store.documents(), key);
    expect(next).toBe(hybrid);
    expect(effectiveTab(active, availableTabs(next))).toBe("attachments");

    store = storeWith([withAttachments, invoiceDoc]);
    store.close("attached");
    key = selectionAfterClose("attached", "attached");
    expect(effectiveTab(active, availableTabs(selectedDocument(store.documents(), key)))).toBe(
      "overview",
    );
  });

  it("closing another document keeps the selection and the order", () => {
    const store = storeWith(session);
    store.close("attached");
    expect(selectionAfterClose("pdf", "attached")).toBe("pdf");
    expect(store.documents()).toEqual([invoiceDoc, plainPdf]);
    store.closeAll();
    expect(store.documents()).toEqual([]);
  });

  it("replaces a report only while its document is open", () => {
    const store = storeWith(session);
    const listener = vi.fn();
    store.subscribe(listener);
    const report = { ...plainPdf.report, status: "failed" as const };
    store.replaceReport("pdf", report);
    expect(store.documents()[2]!.report).toBe(report);
    expect(store.documents()[0]).toBe(invoiceDoc);
    store.close("pdf");
    store.replaceReport("pdf", plainPdf.report);
    expect(store.documents().map((document) => document.key)).toEqual(["invoice", "attached"]);
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("counts the original bytes of the session", () => {
    const small = sessionDocument({ key: "s", bytes: 10 });
    const large = sessionDocument({ key: "l", bytes: 2048 });
    expect(sessionBytes([small, large])).toBe(2058);
    expect(sessionBytes([])).toBe(0);
  });
});
