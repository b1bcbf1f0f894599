import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const require = createRequire(import.meta.url);
const configDir = fileURLToPath(new URL("../../config/", import.meta.url));

/** The one policy line; the host sends the same text as a header. */
export function readContentSecurityPolicy(): string {
  return readFileSync(`${configDir}content-security-policy.txt`, "utf8").trim();
}

interface Website {
  /** The product page on the maker's web site: canonical link, preview address, back link. */
  product: string;
}

function readWebsite(): Website {
  const value: unknown = JSON.parse(readFileSync(`${configDir}website.json`, "utf8"));
  if (typeof value !== "object" || value === null || !("product" in value)) {
    throw new Error("config/website.json: product address missing");
  }
  const product = String(value.product);
  if (new URL(product).protocol !== "https:") throw new Error("config/website.json: https only");
  return { product };
}

/** Fixed-name files of the embedded set that come from packages rather than from the repository. */
export const packagedFiles: ReadonlyArray<{ fileName: string; source: () => string }> = [
  {
    fileName: "fonts/montserrat-600.woff2",
    source: () => require.resolve("@fontsource/montserrat/files/montserrat-latin-600-normal.woff2"),
  },
  {
    // Debian's fonts-noto-core; `make web-build` installs it.
    fileName: "fonts/NotoSans-Regular.ttf",
    source: () => "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
  },
  // The symbols Noto Sans lacks, for the same rendering.
  ...["NotoSansMath-Regular.ttf", "NotoSansSymbols2-Regular.ttf"].map((name) => ({
    fileName: `fonts/${name}`,
    source: () => `/usr/share/fonts/truetype/noto/${name}`,
  })),
];

function readPackaged(source: string, fileName: string): Buffer {
  if (!existsSync(source)) {
    throw new Error(`${fileName}: ${source} is missing (tools/apt-install.sh fonts-noto-core)`);
  }
  return readFileSync(source);
}

function escapeAttribute(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
}

/** Fills every occurrence of a marker; a missing marker is a broken page. */
function fillMarker(html: string, marker: string, value: string): string {
  const parts = html.split(marker);
  if (parts.length < 2) throw new Error(`index.html: ${marker} missing`);
  return parts.join(value);
}

/**
 * The start page's build step: writes the policy line and the web site address into
 * index.html and adds the fonts that come from packages under their fixed names.
 * The dev server drops the policy element, since its React refresh preamble is inline.
 */
export function pagePlugin(): Plugin {
  const policy = readContentSecurityPolicy();
  const website = readWebsite();
  return {
    name: "ravelin-page",
    transformIndexHtml: {
      order: "pre",
      handler(html, context) {
        let page = fillMarker(html, "%PRODUCT_PAGE%", escapeAttribute(website.product));
        if (context.server) {
          page = page.replace(/\s*<meta http-equiv="Content-Security-Policy"[^>]*>/, "");
        } else {
          page = fillMarker(page, "%CONTENT_SECURITY_POLICY%", escapeAttribute(policy));
        }
        return page;
      },
    },
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const file = packagedFiles.find((entry) => request.url === `/${entry.fileName}`);
        if (!file) return next();
        response.end(readPackaged(file.source(), file.fileName));
      });
    },
    generateBundle() {
      for (const file of packagedFiles) {
        this.emitFile({
          type: "asset",
          fileName: file.fileName,
          source: readPackaged(file.source(), file.fileName),
        });
      }
    },
  };
}
