import type { Page, Worker } from "playwright-core";
import { afterAll, expect } from "vitest";
import { testSite, type TestSite } from "../support/site";
import type { ShowRequest } from "./api";
import { buildPdfViewHarness } from "./build";
import { MARK } from "./pdfs";

export const LOADING = "PDF-Seite wird geladen …";

/** The test page served and opened in chromium, with what it reported. */
export class HarnessSession {
  readonly errors: string[] = [];
  readonly requests: { url: string; status: number }[] = [];
  readonly workers: Worker[] = [];
  readonly closedWorkers = new Set<Worker>();

  private constructor(private readonly site: TestSite) {}

  /**
   * The session of a file's tests: started before them; after them the page must have
   * reported no error.
   */
  static forTests(): HarnessSession {
    const session = new HarnessSession(testSite(buildPdfViewHarness));
    afterAll(() => {
      expect(session.errors).toEqual([]);
    });
    return session;
  }

  /** A fresh page on the test page; nothing of pdf.js is loaded yet. */
  async open(viewport = { width: 1280, height: 1000 }): Promise<Page> {
    const page = await this.site.browser.newPage({ viewport });
    page.on("pageerror", (error) => this.errors.push(error.message));
    page.on("console", (message) => {
      // The browser's own favicon request is the only file the test page lacks.
      if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) {
        this.errors.push(message.text());
      }
    });
    page.on("response", (response) =>
      this.requests.push({ url: response.url(), status: response.status() }),
    );
    page.on("worker", (worker) => {
      this.workers.push(worker);
      worker.on("close", () => this.closedWorkers.add(worker));
    });
    await page.goto(`${this.site.origin}/index.html`);
    await page.waitForFunction(() => window.pdfViewHarness !== undefined);
    return page;
  }

  /** Reads the workers started from now on that are still running. */
  runningFromNow(): () => Worker[] {
    const known = this.workers.length;
    return () => this.workers.slice(known).filter((worker) => !this.closedWorkers.has(worker));
  }
}

export async function show(page: Page, tab: ShowRequest["tab"], pdf?: Uint8Array): Promise<void> {
  const request: ShowRequest = { tab };
  if (pdf !== undefined) request.base64 = Buffer.from(pdf).toString("base64");
  await page.evaluate((request) => window.pdfViewHarness!.show(request), request);
}

/** Waits until the view neither opens nor draws. */
export async function settled(page: Page): Promise<void> {
  await page.waitForFunction(
    (loading) =>
      document.querySelector("section[aria-label='Original-PDF']") !== null &&
      [...document.querySelectorAll("[role=status]")].every((node) => node.textContent !== loading),
    LOADING,
    { timeout: 60000 },
  );
}

export interface ViewReading {
  pageText: string;
  scale: string;
  alert: string | null;
  canvas: [number, number];
  canvasLabel: string | null;
  disabled: Record<string, boolean>;
}

export async function reading(page: Page): Promise<ViewReading> {
  return page.evaluate(() => {
    const section = document.querySelector("section[aria-label='Original-PDF']")!;
    const spans = section.querySelectorAll(".pdf-controls > span");
    const canvas = section.querySelector<HTMLCanvasElement>(".pdf-canvas canvas")!;
    const disabled: Record<string, boolean> = {};
    for (const button of section.querySelectorAll<HTMLButtonElement>(".pdf-controls button")) {
      disabled[button.getAttribute("aria-label")!] = button.disabled;
    }
    return {
      pageText: spans[0]!.textContent!,
      scale: spans[1]!.textContent!,
      alert: section.querySelector("[role=alert]")?.textContent ?? null,
      canvas: [canvas.width, canvas.height] as [number, number],
      canvasLabel: canvas.getAttribute("aria-label"),
      disabled,
    };
  });
}

/** The marker slots (0-based) that are dark on the canvas, drawn at the given zoom factor. */
export async function darkMarkers(page: Page, scale: number, slots = 13): Promise<number[]> {
  return page.evaluate(
    ({ scale, slots, mark }) => {
      const canvas = document.querySelector<HTMLCanvasElement>(".pdf-canvas canvas")!;
      const context = canvas.getContext("2d")!;
      const dark: number[] = [];
      const y = Math.floor(canvas.height - (mark.bottom + mark.size / 2) * scale);
      for (let slot = 0; slot < slots; slot++) {
        const x = Math.floor((mark.left + mark.step * slot + mark.size / 2) * scale);
        if (x >= canvas.width) break;
        const [red, green, blue] = context.getImageData(x, y, 1, 1).data;
        if (red! + green! + blue! < 100) dark.push(slot);
      }
      return dark;
    },
    { scale, slots, mark: MARK },
  );
}

export async function click(page: Page, label: string, times = 1): Promise<void> {
  for (let count = 0; count < times; count++) {
    await page.click(`.pdf-controls button[aria-label='${label}']`);
  }
}

export async function expectIntact(page: Page): Promise<void> {
  expect(await page.evaluate(() => window.pdfViewHarness!.bytesIntact())).toBe(true);
}
