/** One page: its size in PDF units and its content stream. */
export interface PageSpec {
  width: number;
  height: number;
  content: string;
}

/** Side and gap of the page markers, in PDF units. */
export const MARK = { size: 30, step: 40, left: 20, bottom: 20 };

/**
 * Page `number`'s content: a black square in slot `number - 1` of a row along the
 * bottom edge, so a drawing shows which page it is, and the page number as text in
 * Helvetica, which pdf.js draws from its standard font data.
 */
export function markedContent(number: number): string {
  const x = MARK.left + MARK.step * (number - 1);
  return `0 g ${x} ${MARK.bottom} ${MARK.size} ${MARK.size} re f BT /F1 24 Tf 20 100 Td (Seite ${number}) Tj ET`;
}

/** A small, well-formed PDF 1.7 file with the given pages. */
export function pdfWithPages(pages: PageSpec[]): Uint8Array {
  const objects: string[] = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "", // the page tree, once the pages are numbered
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  const kids: number[] = [];
  for (const { width, height, content } of pages) {
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    const contentRef = objects.length;
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] ` +
        `/Resources << /Font << /F1 3 0 R >> >> /Contents ${contentRef} 0 R >>`,
    );
    kids.push(objects.length);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.map((ref) => `${ref} 0 R`).join(" ")}] /Count ${kids.length} >>`;
  let text = "%PDF-1.7\n";
  const offsets = objects.map((object, index) => {
    const offset = text.length;
    text += `${index + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xref = text.length;
  text +=
    `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` +
    offsets.map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`).join("") +
    `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(text);
}

/** `count` A4 pages, each with its marker. */
export function markedPdf(count: number, width = 595, height = 842): Uint8Array {
  return pdfWithPages(
    Array.from({ length: count }, (_, index) => ({
      width,
      height,
      content: markedContent(index + 1),
    })),
  );
}
