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

const KEYSTROKES = 16;
const ROUNDS = 4;
const TYPED = "rechnung";

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** Keystrokes in the session search of the page, each one timed until its frame is drawn. */
function keystrokes(session: DesktopSession, count: number): Promise<number[]> {
  // xdotool's keys do not reach the web view without a window manager; each
  // keystroke is the input event a key produces, sent to the search field.
  return session.executeAsync<number[]>(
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
    count,
  );
}

/** Shows the document of that file name and waits until its invoice is drawn. */
async function show(session: DesktopSession, name: string): Promise<void> {
  await session.execute(
    `[...document.querySelectorAll(".invoice-select")].find((b) => b.textContent.includes(arguments[0])).click();`,
    name,
  );
  await session.waitFor(
    `document.querySelector(".invoice-list-item.active")?.textContent.includes(${JSON.stringify(name)}) &&
     document.querySelector(".invoice-paper") !== null`,
    2400,
  );
}

const folder = mkdtempSync(join(tmpdir(), "ravelin-keystrokes-"));
const sampleText = readFileSync(
  join(repoRoot, "web", "public", "beispiel.xml"),
  "utf8",
);
writeFileSync(join(folder, "beispiel.xml"), sampleText);
writeFileSync(join(folder, "gross.xml"), largestInvoice(sampleText));
const session = await DesktopSession.start({
  args: [join(folder, "beispiel.xml"), join(folder, "gross.xml")],
});
try {
  await session.waitFor(
    "document.querySelectorAll('.invoice-list-item').length === 2 && document.querySelector('.import-progress') === null",
    2400,
  );
  // Both states in turns, so that the machine's load falls on both alike.
  const times: Record<string, number[]> = {
    "beispiel.xml": [],
    "gross.xml": [],
  };
  for (let round = 0; round <= ROUNDS; round++) {
    for (const name of Object.keys(times)) {
      await show(session, name);
      const measured = await keystrokes(session, KEYSTROKES);
      if (round > 0) times[name]!.push(...measured); // the first round warms up
    }
  }
  const small = median(times["beispiel.xml"]!);
  const big = median(times["gross.xml"]!);
  console.log(
    `keystrokes: ${ROUNDS} rounds of ${KEYSTROKES} per invoice in the window, after one round to warm up`,
  );
  console.log(`sample invoice shown: ${small.toFixed(1)} ms`);
  console.log(`10000-line invoice shown: ${big.toFixed(1)} ms`);
  console.log(`ratio: ${(big / small).toFixed(2)} (target at most 1.5)`);
} finally {
  await session.close();
  rmSync(folder, { recursive: true, force: true });
}
