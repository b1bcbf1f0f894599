/// <reference lib="webworker" />
// The stream bound off the UI thread: one file per worker, the answer posted back.
import { findOversizedStream } from "./bound";

export type BoundReply = { oversized: "attachment" | "stream" | null } | { failed: string };

self.addEventListener("message", (event: MessageEvent<Uint8Array>) => {
  findOversizedStream(event.data).then(
    (oversized) => self.postMessage({ oversized: oversized ?? null } satisfies BoundReply),
    (error: unknown) => self.postMessage({ failed: String(error) } satisfies BoundReply),
  );
});
