// Opens a file in a running program by a second launch and measures it: the time until
// its document shows, the web process's peak above where it was, and the error shown.
import { randomBytes } from "node:crypto";
import { writePdf } from "../../browser/support/hostile-pdf";
import {
  ravelinBinary,
  type DesktopEnvironment,
  type DesktopSession,
} from "./desktop";
import { residentMiB, webProcess } from "./processes";

export interface MeasuredOpen {
  seconds: number;
  /** Peak resident memory of the web process above its size before, in MiB. */
  aboveIdleMiB: number;
  error: string | null;
  /** Whether the web process was the same one before and after. */
  sameWebProcess: boolean;
}

export async function openMeasured(
  environment: DesktopEnvironment,
  session: DesktopSession,
  programPid: number,
  folder: string,
  name: string,
): Promise<MeasuredOpen> {
  const web = webProcess(programPid);
  const idle = residentMiB(web);
  const started = performance.now();
  const launch = await environment.launch(ravelinBinary, [name], folder);
  if (launch.code !== 0)
    throw new Error(`second launch ended with ${launch.code}`);
  let peak = idle;
  let shown: { error: string | null } | null = null;
  for (let poll = 0; poll < 600 && shown === null; ++poll) {
    peak = Math.max(peak, residentMiB(web));
    shown = await session.execute<{ error: string | null } | null>(
      `
      const selected = document.querySelector(".invoice-list-item.active .list-file");
      if (selected === null || selected.textContent.trim() !== arguments[0]) return null;
      if (document.querySelector(".document-content") === null) return null;
      return { error: document.querySelector(".document-content .notice.error")?.textContent ?? null };
    `,
      name,
    );
    if (shown === null) await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const seconds = (performance.now() - started) / 1000;
  peak = Math.max(peak, residentMiB(web));
  return {
    seconds,
    aboveIdleMiB: peak - idle,
    error: shown?.error ?? "(not shown)",
    sameWebProcess: webProcess(programPid) === web,
  };
}

/** A plain PDF about as large as a bomb's file: one attachment of random bytes. */
export function plainPdf(bytes = 1100000): Promise<Uint8Array> {
  return writePdf([
    "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.bin) 4 0 R] >> >> >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    "<< /Type /Filespec /F (a.bin) /UF (a.bin) /EF << /F 5 0 R >> >>",
    {
      dict: "<< /Type /EmbeddedFile /Length {len} >>",
      data: randomBytes(bytes),
    },
  ]);
}
