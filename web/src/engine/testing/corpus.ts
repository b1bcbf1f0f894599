import { describe, it } from "vitest";
import { hasCorpus } from "./corpus-lookup";

export {
  corpusDir,
  corpusEntries,
  corpusInvoiceXml,
  hasCorpus,
  type CorpusEntry,
} from "./corpus-lookup";

declare module "vitest" {
  interface TaskMeta {
    /** A suite or test skipped because the shared test corpus is missing. */
    needsCorpus?: boolean;
  }
}

/**
 * A suite that reads the shared test corpus: run as usual when the corpus is there,
 * otherwise skipped without running its body (which reads the corpus) and counted for
 * the run's notice.
 */
export function describeCorpus(name: string, body: () => void): void {
  if (hasCorpus) {
    describe(name, body);
    return;
  }
  describe.skip(name, { meta: { needsCorpus: true } }, () => {
    it("needs the shared test corpus", () => {});
  });
}

type Body<Args extends readonly unknown[] = []> = (...args: Args) => void | Promise<void>;

/** A single test that reads the corpus, among tests of the project's own fixtures. */
export function itCorpus(name: string, body: Body): void {
  if (hasCorpus) it(name, body);
  else it.skip(name, { meta: { needsCorpus: true } }, () => {});
}

/** A table of such tests; without the corpus the table is one skipped test. */
itCorpus.each = <Row extends readonly unknown[]>(rows: readonly Row[]) => {
  return (name: string, body: Body<Row>): void => {
    if (hasCorpus) it.each(rows as Row[])(name, (...row) => body(...(row as unknown as Row)));
    else it.skip(name, { meta: { needsCorpus: true } }, () => {});
  };
};
