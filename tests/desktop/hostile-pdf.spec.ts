// Decompression bombs in the real window: a PDF of 2 MB whose attachment, XMP
// packet or page content inflates to 2 GiB (once, or compressed twice) is
// refused at once, and the web process never holds more than a fraction of it.
import { afterAll, beforeAll, expect, test } from "vitest";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildPdf, type PdfSpec } from "../browser/support/pdf-builder";
import {
  DesktopEnvironment,
  DesktopSession,
  ravelinBinary,
  type InspectableProgram,
  startAttached,
  stopAttached,
} from "./support/desktop";
import { residentMiB, webProcess } from "./support/processes";

const GiB = 1024 ** 3;
/** The web process with the viewer open takes about 300 MiB; a bomb may add little. */
const WEB_PROCESS_BOUND_MIB = 1024;

const bombs: [string, PdfSpec, string][] = [
  [
    "anhang-2gib.pdf",
    { files: [{ content: { zeros: 2 * GiB } }] },
    "PDF-Anhänge überschreiten das Ressourcenlimit.",
  ],
  [
    "xmp-2gib.pdf",
    { metadataZeros: { zeros: 2 * GiB } },
    "PDF überschreitet das Ressourcenlimit.",
  ],
  [
    "seite-2gib.pdf",
    { contentZeros: { zeros: 2 * GiB } },
    "PDF überschreitet das Ressourcenlimit.",
  ],
  [
    "doppelt-2gib.pdf",
    { contentZeros: { zeros: 2 * GiB, twice: true } },
    "PDF überschreitet das Ressourcenlimit.",
  ],
];

let folder: string;
let environment: DesktopEnvironment;
let program: InspectableProgram;
let session: DesktopSession;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "ravelin-bombs-"));
  for (const [name, spec] of bombs)
    writeFileSync(join(folder, name), buildPdf(spec));
  ({ environment, program, session } = await startAttached(
    ravelinBinary,
    [],
    folder,
  ));
});

afterAll(async () => {
  await stopAttached({ session, program, environment });
  rmSync(folder, { recursive: true, force: true });
});

test.each(bombs)(
  "%s is refused at once with the page answering",
  async (name, _spec, message) => {
    const web = webProcess(program.pid);
    const launch = await environment.launch(ravelinBinary, [name], folder);
    expect(launch.code).toBe(0);
    let peak = 0;
    let error: string | null = null;
    // Each poll is a script the page has to answer while it imports.
    for (let poll = 0; poll < 300 && error === null; ++poll) {
      peak = Math.max(peak, residentMiB(web));
      error = await session.execute<string | null>(
        `
      const selected = document.querySelector(".invoice-list-item.active .list-file");
      if (selected === null || selected.textContent.trim() !== arguments[0]) return null;
      return document.querySelector(".document-content .notice.error")?.textContent ?? null;
    `,
        name,
      );
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    peak = Math.max(peak, residentMiB(web));
    expect(error).toBe(message);
    expect(peak).toBeLessThan(WEB_PROCESS_BOUND_MIB);
  },
);
