import { describe, expect, it } from "vitest";
import { collectFields } from "./fields";
import { Limits } from "../shared/limits";
import { FIELD_KEYS } from "../shared/model";
import { parseXmlSafely } from "./xml";

const LIMIT_ERROR = "XML-Datenfelder überschreiten das Ressourcenlimit.";

function fieldsOf(xml: string) {
  const root = parseXmlSafely(xml).documentElement;
  if (root === null) throw new Error("no root");
  return collectFields(root);
}

describe("collectFields", () => {
  it("lists attributes, then leaves, in document order with positional paths", () => {
    const fields = fieldsOf(
      `<r xmlns="urn:a" xmlns:b="urn:a" xmlns:c="urn:c" ` +
        `xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="urn:a a.xsd">` +
        `<a>1</a><b:a unit="kg"> x <!-- note --><![CDATA[<y>]]></b:a>` +
        `<c:a/><m>t<q/>u</m><a>  </a></r>`,
    );
    expect(fields).toEqual([
      {
        path: "/r[1]/@xsi:schemaLocation",
        namespace: "http://www.w3.org/2001/XMLSchema-instance",
        value: "urn:a a.xsd",
      },
      { path: "/r[1]/a[1]", namespace: "urn:a", value: "1" },
      // Same namespace under another prefix: numbered on, prefix kept as written.
      { path: "/r[1]/b:a[2]/@unit", namespace: "", value: "kg" },
      { path: "/r[1]/b:a[2]", namespace: "urn:a", value: " x <y>" },
      // Another namespace with the same local name starts its own count.
      { path: "/r[1]/c:a[1]", namespace: "urn:c", value: "" },
      // Mixed content: only the descendants count, not the element's own text.
      { path: "/r[1]/m[1]/q[1]", namespace: "urn:a", value: "" },
      { path: "/r[1]/a[3]", namespace: "urn:a", value: "  " },
    ]);
    expect(Object.keys(fields[0] ?? {})).toEqual([...FIELD_KEYS]);
  });

  it("gives an element without namespace the empty namespace", () => {
    expect(fieldsOf("<r/>")).toEqual([{ path: "/r[1]", namespace: "", value: "" }]);
  });

  it("accepts the last field within the count and refuses one more", () => {
    const leaves = (n: number) => `<r>${"<a/>".repeat(n)}</r>`;
    expect(fieldsOf(leaves(Limits.fields))).toHaveLength(Limits.fields);
    expect(() => fieldsOf(leaves(Limits.fields + 1))).toThrow(LIMIT_ERROR);
  });

  it("accepts a character total at the limit and refuses one more", () => {
    // Fields: "/r[1]/@a" with value V, then the leaf "/r[1]" with the empty value.
    const overhead = "/r[1]/@a".length + "/r[1]".length;
    const exact = "v".repeat(Limits.fieldCharacters - overhead);
    expect(fieldsOf(`<r a="${exact}"/>`)).toHaveLength(2);
    expect(() => fieldsOf(`<r a="${exact}v"/>`)).toThrow(LIMIT_ERROR);
  });
});
