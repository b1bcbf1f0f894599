import { readFile, readdir } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";

/** The pdf.js resource folders the front end serves under "pdfjs/". */
const FOLDERS = ["cmaps", "standard_fonts", "wasm"] as const;

const packageDir = dirname(createRequire(import.meta.url).resolve("pdfjs-dist/package.json"));

const CONTENT_TYPES: Record<string, string> = {
  ".wasm": "application/wasm",
  ".js": "text/javascript",
};

/**
 * Copies pdf.js's character maps, standard fonts and image decoders into the build
 * under "pdfjs/", and serves them from the package during development.
 */
export function pdfjsResources(): Plugin {
  return {
    name: "ravelin-pdfjs-resources",
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const match = /^\/pdfjs\/(cmaps|standard_fonts|wasm)\/([\w.-]+)$/.exec(
          (request.url ?? "").split("?")[0] ?? "",
        );
        if (!match?.[1] || !match[2]) return next();
        const file = join(packageDir, match[1], match[2]);
        readFile(file).then(
          (body) => {
            const extension = /\.[^.]+$/.exec(file)?.[0] ?? "";
            response.setHeader(
              "Content-Type",
              CONTENT_TYPES[extension] ?? "application/octet-stream",
            );
            response.end(body);
          },
          () => next(),
        );
      });
    },
    async generateBundle() {
      for (const folder of FOLDERS) {
        for (const name of (await readdir(join(packageDir, folder))).sort()) {
          this.emitFile({
            type: "asset",
            fileName: `pdfjs/${folder}/${name}`,
            source: await readFile(join(packageDir, folder, name)),
          });
        }
      }
    },
  };
}
