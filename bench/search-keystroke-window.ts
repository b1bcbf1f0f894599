// Keystrokes in the session search of the real window (WebKitGTK): median
// time with a 10,000-line invoice shown as a ratio to the same with the
// sample invoice shown, in one run. A keystroke counts from
// its input event until the frame after it has been drawn.
// Run: cd web && npx tsx ../bench/search-keystroke-window.ts
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DesktopSession, repoRoot } from "../tests/desktop/support/desktop";
import { largestInvoice } from "../web/bench/search-keystroke.bench";

const KEYSTROKES = 40;
const TYPED = "rechnung";

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** Opens the files in a fresh program and types into the session search. */
async function measure(files: string[]): Promise<number> {
  const session = await DesktopSession.start({ args: files });
  try {
    const last = files.at(-1)!.split("/").at(-1)!;
    await session.waitFor(
      `document.querySelector(".invoice-list-item.active")?.textContent.includes(${JSON.stringify(last)}) &&
       document.querySelector(".invoice-paper") !== null`,
      2400,
    );
    // xdotool's keys do not reach the web view without a window manager; each
    // keystroke is the input event a key produces, sent to the search field.
    const times = await session.executeAsync<number[]>(
      `
      const done = arguments[arguments.length - 1];
      const [typed, count] = arguments;
      const input = document.querySelector('input[type="search"]');
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      const values = [...typed].map((_, i) => typed.slice(0, i + 1));
      const cycle = [...values, ...values.slice(0, -1).reverse(), ""];
      const times = [];
      const next = () => {
        if (times.length === count) return done(times);
        const start = performance.now();
        setValue.call(input, cycle[times.length % cycle.length]);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        requestAnimationFrame(() => setTimeout(() => { times.push(performance.now() - start); next(); }));
      };
      input.focus();
      next();
    `,
      TYPED,
      KEYSTROKES,
    );
    return median(times.slice(TYPED.length)); // the first word warms up
  } finally {
    await session.close();
  }
}

const folder = mkdtempSync(join(tmpdir(), "ravelin-keystrokes-"));
try {
  const sampleText = readFileSync(
    join(repoRoot, "web", "public", "beispiel.xml"),
    "utf8",
  );
  const sample = join(folder, "beispiel.xml");
  const large = join(folder, "gross.xml");
  writeFileSync(sample, sampleText);
  writeFileSync(large, largestInvoice(sampleText));
  await measure([sample]); // the first start of the program is slower throughout
  const small = await measure([sample]);
  const big = await measure([sample, large]);
  console.log(
    `keystrokes: ${KEYSTROKES} per invoice in the window, median after the first ${TYPED.length}`,
  );
  console.log(`sample invoice shown: ${small.toFixed(1)} ms`);
  console.log(`10000-line invoice shown: ${big.toFixed(1)} ms`);
  console.log(`ratio: ${(big / small).toFixed(2)} (target at most 1.5)`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
