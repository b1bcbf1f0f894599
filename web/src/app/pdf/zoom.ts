/**
 * The zoom factors of the PDF view. Zooming moves by index, so every factor shown is
 * one of these literals and no sum of floats ever creeps in.
 */
export const PDF_SCALES = [0.6, 0.8, 1.0, 1.2, 1.4, 1.6, 1.8, 2.0] as const;

/** 1.2, the factor a view starts with. */
export const INITIAL_SCALE_INDEX = 3;

export function scaleAt(index: number): number {
  return PDF_SCALES[Math.min(Math.max(index, 0), PDF_SCALES.length - 1)]!;
}

/** The factor as shown: a whole percentage followed by " %". */
export function scaleLabel(index: number): string {
  return `${Math.round(scaleAt(index) * 100)} %`;
}
