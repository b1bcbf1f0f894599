/** Longest canvas side, in pixels. */
export const MAX_CANVAS_SIDE = 32767;
/** Largest canvas area, in pixels. */
export const MAX_CANVAS_PIXELS = 16000000;

export const PAGE_RENDER_FAILED = "Diese PDF-Seite kann nicht gerendert werden.";

export interface CanvasSize {
  width: number;
  height: number;
}

/**
 * The canvas size for a page viewport: both sides rounded up to whole pixels, refused
 * when not finite, not positive, longer than the side limit or larger than the area limit.
 */
export function checkPageSize(width: number, height: number): CanvasSize {
  const size = { width: Math.ceil(width), height: Math.ceil(height) };
  const drawable = [size.width, size.height].every(
    (side) => Number.isFinite(side) && side > 0 && side <= MAX_CANVAS_SIDE,
  );
  if (!drawable || size.width * size.height > MAX_CANVAS_PIXELS) {
    throw new Error(PAGE_RENDER_FAILED);
  }
  return size;
}
