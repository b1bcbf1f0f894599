import type { Plugin } from "vite";

/**
 * What the start page's own code must not carry: the XML parser, the mapping and
 * checks of the worker half and the decimal library all belong to the import worker.
 */
export const KEPT_OUT_OF_START: ReadonlyArray<{ pattern: RegExp; what: string }> = [
  { pattern: /\/node_modules\/@xmldom\//, what: "the XML parser" },
  { pattern: /\/node_modules\/decimal\.js\//, what: "the decimal library" },
  { pattern: /\/src\/engine\/worker\//, what: "the engine's worker half" },
];

interface ChunkLike {
  type: "chunk";
  fileName: string;
  isEntry: boolean;
  imports: string[];
  moduleIds: string[];
}

/** The modules of an entry chunk and of every chunk it imports statically. */
export function startModules(
  bundle: Record<string, { type: string }>,
): { fileName: string; moduleIds: string[] }[] {
  const chunks = Object.values(bundle).filter((item): item is ChunkLike => item.type === "chunk");
  const byName = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const seen = new Set<string>();
  const queue = chunks.filter((chunk) => chunk.isEntry && !/worker/i.test(chunk.fileName));
  const found: ChunkLike[] = [];
  while (queue.length > 0) {
    const chunk = queue.shift()!;
    if (seen.has(chunk.fileName)) continue;
    seen.add(chunk.fileName);
    found.push(chunk);
    for (const name of chunk.imports) {
      const next = byName.get(name);
      if (next) queue.push(next);
    }
  }
  return found.map(({ fileName, moduleIds }) => ({ fileName, moduleIds }));
}

/** Fails the build when the start page's code would load something kept out of it. */
export function startBundleCheck(): Plugin {
  return {
    name: "ravelin-start-bundle-check",
    apply: "build",
    generateBundle(_options, bundle) {
      for (const { fileName, moduleIds } of startModules(bundle)) {
        for (const id of moduleIds) {
          const kept = KEPT_OUT_OF_START.find(({ pattern }) =>
            pattern.test(id.replaceAll("\\", "/")),
          );
          if (kept)
            this.error(
              `${fileName} carries ${kept.what} (${id}); it belongs to the import worker.`,
            );
        }
      }
    },
  };
}
