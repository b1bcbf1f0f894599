// Files of up to 25 MiB pass between the page and its workers. A copy only a worker
// needs is moved there instead of being copied once more on the way, and a buffer no
// one needs any more is let go at once: the collector frees it only at its next run,
// and over a batch of large files those buffers pile up.

interface MovableBuffer {
  detached?: boolean;
  transfer?: (length: number) => ArrayBuffer;
}

/** Gives the buffer's memory back now; every view of it becomes empty. */
export function releaseBuffer(buffer: ArrayBufferLike): void {
  const movable = buffer as MovableBuffer;
  if (buffer instanceof ArrayBuffer && movable.detached !== true) movable.transfer?.(0);
}

/** The distinct buffers behind these views, as a message's transfer list. */
export function buffersOf(views: readonly (Uint8Array | undefined)[]): ArrayBuffer[] {
  const buffers = new Set<ArrayBuffer>();
  for (const view of views) {
    const buffer = view?.buffer;
    if (buffer instanceof ArrayBuffer && (buffer as MovableBuffer).detached !== true) {
      buffers.add(buffer);
    }
  }
  return [...buffers];
}
