import type { Plugin } from "vite";

const LIB = /[\\/]@xmldom[\\/]xmldom[\\/]lib[\\/]/;

/** The end-tag pattern, which xmldom builds anew (from a source of some thousand characters) for every end tag. */
const END_TAG_PATTERN = "var endTagNameStrict = g.reg('^', g.QName_group, g.S_OPT, '$');";

const GRAMMAR = "var g = require('./grammar');";
const HOISTED = "var END_TAG_NAME_STRICT = g.reg('^', g.QName_group, g.S_OPT, '$');";

const XML_ONLY_ENTITIES = `"use strict";
var freeze = require("./conventions").freeze;
exports.XML_ENTITIES = freeze({ amp: "&", apos: "'", gt: ">", lt: "<", quot: '"' });
function notHere() {
  throw new Error("HTML is not parsed here");
}
Object.defineProperty(exports, "HTML_ENTITIES", { get: notHere });
Object.defineProperty(exports, "entityMap", { get: notHere });
`;

/**
 * xmldom as the workers bundle it, for what every fresh worker pays before and while it
 * reads its one file: the entity module holds the five entities of XML only (its table
 * of 2,000 HTML entities is read only when a text is parsed as HTML, which nothing here
 * does), and the end-tag pattern is built once instead of once per end tag (it holds no
 * state between matches). The build fails when xmldom no longer has that line.
 */
export function xmldomForWorkers(): Plugin {
  return {
    name: "xmldom-for-workers",
    enforce: "pre",
    load(id) {
      return LIB.test(id) && id.endsWith("entities.js") ? XML_ONLY_ENTITIES : null;
    },
    transform(code, id) {
      if (!LIB.test(id) || !id.endsWith("sax.js")) return null;
      if (!code.includes(END_TAG_PATTERN) || !code.includes(GRAMMAR)) {
        throw new Error("xmldom's end-tag pattern has changed; see scripts/xmldom-for-workers.ts");
      }
      return {
        // Function replacements: the pattern's "$')" would read as a replacement pattern.
        code: code
          .replace(GRAMMAR, () => `${GRAMMAR}\n${HOISTED}`)
          .replace(END_TAG_PATTERN, () => "var endTagNameStrict = END_TAG_NAME_STRICT;"),
        map: null,
      };
    },
  };
}
