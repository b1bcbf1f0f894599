// A real corpus invoice grown to many lines: its 20 lines repeated with new
// position numbers, for page breaks, footers and rendering time.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { corpusDir } from "../../../engine/testing/corpus";

export const LONG_SOURCE = "en16931/ubl-examples/ubl-tc434-example1.xml";
const LINE = /<cac:InvoiceLine>[\s\S]*?<\/cac:InvoiceLine>/g;

/** The source's XML with `count` lines, numbered 1 to `count`. */
export function longInvoiceXml(count: number): string {
  const xml = readFileSync(join(corpusDir, LONG_SOURCE), "utf8");
  const lines = xml.match(LINE) ?? [];
  if (lines.length === 0) throw new Error(`${LONG_SOURCE}: no invoice lines`);
  const first = xml.indexOf(lines[0]!);
  const last = xml.lastIndexOf(lines.at(-1)!) + lines.at(-1)!.length;
  const grown = Array.from({ length: count }, (_, index) =>
    lines[index % lines.length]!.replace(
      /<cbc:ID>[^<]*<\/cbc:ID>/,
      `<cbc:ID>${index + 1}</cbc:ID>`,
    ),
  );
  return xml.slice(0, first) + grown.join("\n") + xml.slice(last);
}
