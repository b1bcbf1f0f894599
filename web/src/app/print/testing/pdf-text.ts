// What poppler reads from a rendered PDF: its text in drawing order, page by page,
// and where each word stands.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { unzlibSync } from "fflate";

function withPdf<T>(pdf: Uint8Array, read: (path: string) => T): T {
  const dir = mkdtempSync(join(tmpdir(), "ravelin-viewpdf-"));
  try {
    const path = join(dir, "ansicht.pdf");
    writeFileSync(path, pdf);
    return read(path);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The text of every page in content order (pdftotext -raw). */
export function pdfPages(pdf: Uint8Array): string[] {
  const text = withPdf(pdf, (path) =>
    execFileSync("pdftotext", ["-raw", "-enc", "UTF-8", path, "-"], { encoding: "utf8" }),
  );
  return text.split("\f").slice(0, -1);
}

export interface Word {
  page: number;
  text: string;
  /** Bottom edge in millimetres from the top of the page. */
  bottom: number;
}

const POINTS_PER_MM = 72 / 25.4;

/** Every word with its page and bottom edge (pdftotext -bbox). */
export function pdfWords(pdf: Uint8Array): Word[] {
  const html = withPdf(pdf, (path) =>
    execFileSync("pdftotext", ["-bbox", "-enc", "UTF-8", path, "-"], {
      encoding: "utf8",
      maxBuffer: 256 * 1024 * 1024,
    }),
  );
  const words: Word[] = [];
  let page = 0;
  for (const match of html.matchAll(/<page |<word [^>]*yMax="([\d.]+)"[^>]*>([^<]*)<\/word>/g)) {
    if (match[0] === "<page ") page++;
    else words.push({ page, text: match[2]!, bottom: Number(match[1]) / POINTS_PER_MM });
  }
  return words;
}

/** Text without any white space, so that wrapped cell lines still match. */
export const squeezed = (text: string) => text.replace(/\s+/g, "");

/**
 * The PDF's source as Latin-1 text, each deflated stream replaced by its inflated
 * content; `streams` counts the deflated ones.
 */
export function pdfSource(pdf: Uint8Array): { source: string; streams: number; deflated: number } {
  const raw = new TextDecoder("latin1").decode(pdf);
  const head = /<<((?:[^<>]|<<[^<>]*>>)*)>>\s*stream\r?\n/g;
  let source = "";
  let from = 0;
  let streams = 0;
  let deflated = 0;
  for (let match = head.exec(raw); match !== null; match = head.exec(raw)) {
    const length = Number(/\/Length (\d+)/.exec(match[1]!)?.[1]);
    const start = match.index + match[0].length;
    const bytes = pdf.subarray(start, start + length);
    streams++;
    let body = raw.slice(start, start + length);
    if (match[1]!.includes("/FlateDecode")) {
      deflated++;
      body = new TextDecoder("latin1").decode(unzlibSync(bytes));
    }
    source += raw.slice(from, start) + body;
    from = start + length;
    head.lastIndex = from;
  }
  return { source: source + raw.slice(from), streams, deflated };
}
