// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { PDFDocumentProxy } from "pdfjs-dist";
import type { PdfOpening } from "./openPdf";
import { openPdf } from "./openPdf";
import { PdfView } from "./PdfView";

// pdf.js itself runs in the browser tests; here a stand-in lets the time-outs and the
// order of late answers be played out exactly.
vi.mock("./openPdf", () => ({ openPdf: vi.fn() }));

const TIMEOUT = 30000;
const LOADING = "PDF-Seite wird geladen …";

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: Error): void;
}

function deferred<T>(): Deferred<T> {
  let resolve: (value: T) => void = () => {};
  let reject: (reason: Error) => void = () => {};
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

interface FakePage {
  number: number;
  width: number;
  height: number;
  drawing: Deferred<void>;
  cancel: Mock<() => void>;
  cleanup: Mock<() => boolean>;
}

/** A document whose pages answer only when the test says so. */
class FakeDocument {
  readonly pageRequests: Deferred<FakePage>[] = [];
  readonly drawn: FakePage[] = [];
  readonly proxy: PDFDocumentProxy;

  constructor(
    numPages: number,
    private readonly size: (page: number) => [number, number] = () => [595, 842],
  ) {
    this.proxy = {
      numPages,
      getPage: () => {
        const request = deferred<FakePage>();
        this.pageRequests.push(request);
        return request.promise.then((page) => ({
          getViewport: ({ scale }: { scale: number }) => ({
            width: page.width * scale,
            height: page.height * scale,
          }),
          render: () => {
            this.drawn.push(page);
            return { promise: page.drawing.promise, cancel: page.cancel };
          },
          cleanup: page.cleanup,
        }));
      },
    } as unknown as PDFDocumentProxy;
  }

  /** Answers the request for `number` (the index of the request, from the end). */
  page(number: number, request = this.pageRequests.at(-1)!): FakePage {
    const [width, height] = this.size(number);
    const page = {
      number,
      width,
      height,
      drawing: deferred<void>(),
      cancel: vi.fn<() => void>(),
      cleanup: vi.fn<() => boolean>(() => true),
    };
    request.resolve(page);
    return page;
  }
}

interface FakeOpening extends PdfOpening {
  result: Deferred<PDFDocumentProxy>;
  destroy: Mock<() => void>;
  /** The handler of the page being drawn, called when its images pass their bound. */
  over?: () => void;
}

let openings: FakeOpening[];

beforeEach(() => {
  vi.useFakeTimers();
  openings = [];
  vi.mocked(openPdf).mockImplementation(() => {
    const result = deferred<PDFDocumentProxy>();
    result.promise.catch(() => {});
    const opening: FakeOpening = {
      result,
      promise: result.promise,
      destroy: vi.fn<() => void>(),
      watchPage: (onOver) => {
        opening.over = onOver;
      },
    };
    openings.push(opening);
    return opening;
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const flush = () => act(async () => {});
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const pageText = () => screen.getByText(/^Seite /).textContent;
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
const canvas = () => screen.getByRole("img") as HTMLCanvasElement;
const click = (label: string) => fireEvent.click(screen.getByRole("button", { name: label }));

async function opened(document: FakeDocument, bytes = new Uint8Array([1])) {
  const view = render(<PdfView bytes={bytes} />);
  openings.at(-1)!.result.resolve(document.proxy);
  await flush();
  return view;
}

describe("opening", () => {
  it("starts with the page count unknown while the PDF opens", async () => {
    const bytes = new Uint8Array([37, 80, 68, 70]);
    render(<PdfView bytes={bytes} />);
    expect(openPdf).toHaveBeenCalledWith(bytes);
    expect(screen.getByRole("status").textContent).toBe(LOADING);
    expect(pageText()).toBe("Seite 1 / –");
  });

  it("keeps the time-out text when pdf.js answers after 30 seconds", async () => {
    render(<PdfView bytes={new Uint8Array([1])} />);
    await wait(TIMEOUT - 1);
    expect(alertText()).toBeNull();
    await wait(1);
    expect(alertText()).toBe("PDF-Vorschau hat das Zeitlimit überschritten.");
    expect(screen.queryByRole("status")).toBeNull();
    expect(openings[0]!.destroy).toHaveBeenCalled();
    openings[0]!.result.resolve(new FakeDocument(3).proxy);
    await flush();
    expect(alertText()).toBe("PDF-Vorschau hat das Zeitlimit überschritten.");
    expect(pageText()).toBe("Seite 1 / –");
  });

  it.each([
    ["a PDF that cannot be opened", () => Promise.reject(new Error("Invalid PDF structure."))],
    ["501 pages", () => Promise.resolve(new FakeDocument(501).proxy)],
  ])("refuses %s without pdf.js's own text", async (_case, outcome) => {
    render(<PdfView bytes={new Uint8Array([1])} />);
    outcome().then(openings[0]!.result.resolve, openings[0]!.result.reject);
    await flush();
    await flush();
    expect(alertText()).toBe("PDF kann nicht sicher angezeigt werden.");
    expect(screen.queryByRole("status")).toBeNull();
    expect(pageText()).toBe("Seite 1 / –");
    expect(openings[0]!.destroy).toHaveBeenCalled();
    // the settled opening's timer is gone
    await wait(TIMEOUT);
    expect(alertText()).toBe("PDF kann nicht sicher angezeigt werden.");
  });

  it("opens 500 pages and draws the first", async () => {
    const document = new FakeDocument(500);
    await opened(document);
    expect(pageText()).toBe("Seite 1 / 500");
    document.page(1).drawing.resolve();
    await flush();
    expect(screen.queryByRole("status")).toBeNull();
    expect(alertText()).toBeNull();
    // 595 × 842 at 120 %
    expect([canvas().width, canvas().height]).toEqual([714, 1011]);
  });

  it("opens other bytes from page 1 at the zoom it had, and drops the first document", async () => {
    const first = new FakeDocument(3);
    const view = await opened(first);
    first.page(1).drawing.resolve();
    await flush();
    click("Nächste Seite");
    first.page(2).drawing.resolve();
    click("Vergrößern");
    await flush();
    expect(pageText()).toBe("Seite 2 / 3");
    view.rerender(<PdfView bytes={new Uint8Array([2])} />);
    expect(openings[0]!.destroy).toHaveBeenCalled();
    expect(pageText()).toBe("Seite 1 / –");
    expect(screen.getByText("140 %")).toBeTruthy();
    // the first document answering late changes nothing
    first.page(3, first.pageRequests.at(-1));
    await flush();
    const second = new FakeDocument(2);
    openings[1]!.result.resolve(second.proxy);
    await flush();
    expect(pageText()).toBe("Seite 1 / 2");
    second.page(1).drawing.resolve();
    await flush();
    expect([canvas().width, canvas().height]).toEqual([833, 1179]);
  });

  it("ends the opening when the view is removed", async () => {
    const view = render(<PdfView bytes={new Uint8Array([1])} />);
    view.unmount();
    expect(openings[0]!.destroy).toHaveBeenCalled();
  });
});

describe("drawing", () => {
  it("shows only the last page asked for when the answers come in reverse", async () => {
    const document = new FakeDocument(5);
    await opened(document);
    const first = document.pageRequests[0]!;
    click("Nächste Seite");
    click("Nächste Seite");
    click("Nächste Seite");
    await flush();
    expect(pageText()).toBe("Seite 4 / 5");
    const [, second, third, fourth] = document.pageRequests;
    document.page(4, fourth).drawing.resolve();
    document.page(3, third);
    document.page(2, second);
    document.page(1, first);
    await flush();
    expect(document.drawn.map((page) => page.number)).toEqual([4]);
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("img").getAttribute("aria-label")).toBe(
      "Original-PDF, Seite 4. Strukturierte Daten stehen in den anderen Tabs zur Verfügung.",
    );
  });

  it("cancels a drawing that a newer request overtakes", async () => {
    const document = new FakeDocument(2);
    await opened(document);
    const page = document.page(1);
    await flush();
    click("Nächste Seite");
    expect(page.cancel).toHaveBeenCalled();
    page.drawing.reject(new Error("Rendering cancelled, page 1"));
    await flush();
    expect(alertText()).toBeNull();
    expect(screen.getByRole("status").textContent).toBe(LOADING);
  });

  it("lets pdf.js release a page once another page is shown, and not when only the zoom changes", async () => {
    const document = new FakeDocument(3);
    await opened(document);
    const first = document.page(1);
    first.drawing.resolve();
    await flush();
    click("Vergrößern");
    const zoomed = document.page(1);
    zoomed.drawing.resolve();
    await flush();
    expect([first.cleanup, zoomed.cleanup].map((cleanup) => cleanup.mock.calls.length)).toEqual([
      0, 0,
    ]);
    click("Nächste Seite");
    expect(zoomed.cleanup).toHaveBeenCalledTimes(1);
    const second = document.page(2);
    second.drawing.resolve();
    await flush();
    click("Nächste Seite");
    expect(second.cleanup).toHaveBeenCalledTimes(1);
    expect(first.cleanup).not.toHaveBeenCalled();
  });

  it("keeps the last image when a page is too large, and draws again when zoomed out", async () => {
    // 25000 units wide: 30000 px at 120 %, 35000 px at 140 %
    const document = new FakeDocument(1, () => [25000, 100]);
    await opened(document);
    document.page(1).drawing.resolve();
    await flush();
    expect([canvas().width, canvas().height]).toEqual([30000, 120]);
    click("Vergrößern");
    document.page(1);
    await flush();
    expect(alertText()).toBe("Diese PDF-Seite kann nicht gerendert werden.");
    expect(screen.queryByRole("status")).toBeNull();
    expect([canvas().width, canvas().height]).toEqual([30000, 120]);
    expect(pageText()).toBe("Seite 1 / 1");
    click("Verkleinern");
    expect(alertText()).toBeNull();
    document.page(1).drawing.resolve();
    await flush();
    expect(alertText()).toBeNull();
    expect(document.drawn).toHaveLength(2);
  });

  it("shows a failed drawing and lets another page be tried", async () => {
    const document = new FakeDocument(2);
    await opened(document);
    document.page(1).drawing.reject(new Error("bad page"));
    await flush();
    expect(alertText()).toBe("Diese PDF-Seite kann nicht gerendert werden.");
    click("Nächste Seite");
    document.page(2).drawing.resolve();
    await flush();
    expect(alertText()).toBeNull();
    expect(pageText()).toBe("Seite 2 / 2");
  });

  it("closes the document when a page takes longer than 30 seconds", async () => {
    const document = new FakeDocument(3);
    await opened(document);
    await wait(TIMEOUT - 1);
    expect(alertText()).toBeNull();
    const page = document.page(1);
    await flush();
    await wait(1);
    expect(alertText()).toBe("PDF-Seite hat das Zeitlimit überschritten.");
    expect(page.cancel).toHaveBeenCalled();
    expect(openings[0]!.destroy).toHaveBeenCalled();
    expect(pageText()).toBe("Seite 1 / –");
    expect(screen.queryByRole("status")).toBeNull();
    page.drawing.resolve();
    await flush();
    expect(alertText()).toBe("PDF-Seite hat das Zeitlimit überschritten.");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Nächste Seite" }).disabled).toBe(
      true,
    );
  });

  it("ends a page whose images pass their bound, and its document with it", async () => {
    const document = new FakeDocument(2);
    await opened(document);
    const page = document.page(1);
    await flush();
    openings[0]!.over!();
    await flush();
    expect(alertText()).toBe("PDF-Seite überschreitet das Speicherlimit.");
    expect(page.cancel).toHaveBeenCalled();
    expect(openings[0]!.destroy).toHaveBeenCalled();
    expect(pageText()).toBe("Seite 1 / –");
    // the page's timer is gone with it
    await wait(TIMEOUT);
    expect(alertText()).toBe("PDF-Seite überschreitet das Speicherlimit.");
  });

  it("gives every drawing its own 30 seconds", async () => {
    const document = new FakeDocument(2);
    await opened(document);
    await wait(TIMEOUT - 1000);
    document.page(1).drawing.resolve();
    await flush();
    click("Nächste Seite");
    await wait(TIMEOUT - 1000);
    expect(alertText()).toBeNull();
    document.page(2).drawing.resolve();
    await flush();
    await wait(TIMEOUT);
    expect(alertText()).toBeNull();
    expect(pageText()).toBe("Seite 2 / 2");
  });
});

describe("controls", () => {
  const disabled = (label: string) =>
    screen.getByRole<HTMLButtonElement>("button", { name: label }).disabled;

  it("pages a 3-page PDF and stops at both ends", async () => {
    const document = new FakeDocument(3);
    await opened(document);
    expect([disabled("Vorherige Seite"), disabled("Nächste Seite")]).toEqual([true, false]);
    click("Nächste Seite");
    click("Nächste Seite");
    expect(pageText()).toBe("Seite 3 / 3");
    expect([disabled("Vorherige Seite"), disabled("Nächste Seite")]).toEqual([false, true]);
    click("Vorherige Seite");
    expect(pageText()).toBe("Seite 2 / 3");
  });

  it.each([
    ["Verkleinern", ["100 %", "80 %", "60 %", "60 %"]],
    ["Vergrößern", ["140 %", "160 %", "180 %", "200 %"]],
  ])("four clicks on %s from 120 %% reach the end and disable it", async (button, labels) => {
    await opened(new FakeDocument(1));
    const label = () => screen.getByText(/ %$/).textContent;
    expect(label()).toBe("120 %");
    const seen = labels.map(() => {
      click(button);
      return label();
    });
    expect(seen).toEqual(labels);
    expect(disabled(button)).toBe(true);
  });

  it("walks the whole zoom range in steps of 20 %", async () => {
    await opened(new FakeDocument(1));
    for (let step = 0; step < 3; step++) click("Verkleinern");
    const seen = [screen.getByText(/ %$/).textContent];
    while (!disabled("Vergrößern")) {
      click("Vergrößern");
      seen.push(screen.getByText(/ %$/).textContent);
    }
    expect(seen).toEqual(["60 %", "80 %", "100 %", "120 %", "140 %", "160 %", "180 %", "200 %"]);
  });
});
