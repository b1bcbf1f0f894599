import { describe, expect, it } from "vitest";
import { xmlDownloadText } from "./files";

describe("xmlDownloadText", () => {
  it.each([
    ['<?xml version="1.0" encoding="UTF-16"?><a/>', '<?xml version="1.0" encoding="UTF-8"?><a/>'],
    [
      "<?xml version='1.0' encoding='utf-16le' standalone='yes'?><a/>",
      "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a/>",
    ],
    [
      '<?xml version="1.0"\n  encoding = "UTF-16"?>\n<a/>',
      '<?xml version="1.0"\n  encoding = "UTF-8"?>\n<a/>',
    ],
    ['<?xml version="1.0" encoding="utf-8"?><a/>', '<?xml version="1.0" encoding="utf-8"?><a/>'],
    ['<?xml version="1.0"?><a encoding="UTF-16"/>', '<?xml version="1.0"?><a encoding="UTF-16"/>'],
    ['<a/><?xml version="1.0" encoding="UTF-16"?>', '<a/><?xml version="1.0" encoding="UTF-16"?>'],
    [
      '\uFEFF<?xml version="1.0" encoding="UTF-16"?><a/>',
      '<?xml version="1.0" encoding="UTF-8"?><a/>',
    ],
    ["", ""],
  ])("%j is saved as %j", (xml, saved) => {
    expect(xmlDownloadText(xml)).toBe(saved);
  });
});
