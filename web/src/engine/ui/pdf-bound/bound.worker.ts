/// <reference lib="webworker" />
// The stream bound off the UI thread: one file per worker, the answer posted back. The
// file's copy goes back with it, moved, so that pdf.js can open it without a further copy.
import { findOversizedStream } from "./bound";

export type BoundReply =
  { oversized: "attachment" | "stream" | null; bytes: Uint8Array } | { failed: string };

self.addEventListener("message", (event: MessageEvent<Uint8Array>) => {
  const bytes = event.data;
  findOversizedStream(bytes).then(
    (oversized) =>
      self.postMessage({ oversized: oversized ?? null, bytes } satisfies BoundReply, [
        bytes.buffer,
      ]),
    (error: unknown) => self.postMessage({ failed: String(error) } satisfies BoundReply),
  );
});
