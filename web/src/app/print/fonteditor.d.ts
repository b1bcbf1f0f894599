// The reader and writer of fonteditor-core on their own, without the rest of the package.
declare module "fonteditor-core/lib/ttf/ttfreader" {
  import type { FontEditor } from "fonteditor-core";
  const TTFReader: FontEditor.Core["TTFReader"];
  export default TTFReader;
}

declare module "fonteditor-core/lib/ttf/ttfwriter" {
  import type { FontEditor } from "fonteditor-core";
  const TTFWriter: FontEditor.Core["TTFWriter"];
  export default TTFWriter;
}
