/** "%PDF-", the first bytes of every PDF file. */
export const PDF_SIGNATURE: readonly number[] = [0x25, 0x50, 0x44, 0x46, 0x2d];

/** A file is a PDF by its first five bytes ("%PDF-") alone, whatever its name says. */
export function isPdf(bytes: Uint8Array): boolean {
  return PDF_SIGNATURE.every((byte, index) => bytes[index] === byte);
}
