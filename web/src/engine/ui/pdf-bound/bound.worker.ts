/// <reference lib="webworker" />
// The stream bound off the UI thread: one file per worker, the answer posted back. The
// file's copy goes back with it, moved, so that pdf.js can open it without a further copy.
import { findOversizedStream } from "./bound";

export type BoundReply =
  { oversized: "attachment" | "stream" } | { bytes: Uint8Array } | { failed: string };

self.addEventListener("message", (event: MessageEvent<Uint8Array>) => {
  const bytes = event.data;
  findOversizedStream(bytes).then(
    (oversized) => {
      // A refused file's copy ends with this worker.
      if (oversized) self.postMessage({ oversized } satisfies BoundReply);
      else self.postMessage({ bytes } satisfies BoundReply, [bytes.buffer]);
    },
    (error: unknown) => self.postMessage({ failed: String(error) } satisfies BoundReply),
  );
});
