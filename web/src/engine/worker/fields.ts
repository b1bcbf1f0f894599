import type { Element } from "@xmldom/xmldom";
import { Limits, type Field } from "../shared";
import { isElement } from "./xml-paths";

const XMLNS_NAMESPACE = "http://www.w3.org/2000/xmlns/";
const TEXT_NODE = 3;
const CDATA_SECTION_NODE = 4;

/**
 * Every attribute (namespace declarations excepted) and every leaf element of the
 * document, in document order, under the field count and character limits.
 */
export function collectFields(root: Element): Field[] {
  const fields: Field[] = [];
  let characters = 0;

  const add = (path: string, namespace: string, value: string): void => {
    characters += path.length + namespace.length + value.length;
    if (fields.length >= Limits.fields || characters > Limits.fieldCharacters) {
      throw new Error("XML-Datenfelder überschreiten das Ressourcenlimit.");
    }
    fields.push({ path, namespace, value });
  };

  // Recursion depth is bounded by the nesting limit the parser step enforces.
  const walk = (element: Element, path: string): void => {
    const attributes = element.attributes;
    for (let i = 0; i < attributes.length; i++) {
      const attribute = attributes.item(i);
      if (attribute === null || attribute.namespaceURI === XMLNS_NAMESPACE) continue;
      add(`${path}/@${attribute.name}`, attribute.namespaceURI ?? "", attribute.value);
    }
    const counts = new Map<string, number>();
    let leaf = true;
    let text = "";
    for (let node = element.firstChild; node !== null; node = node.nextSibling) {
      if (isElement(node)) {
        leaf = false;
        const key = `${node.namespaceURI ?? ""} ${node.localName ?? ""}`;
        const position = (counts.get(key) ?? 0) + 1;
        counts.set(key, position);
        walk(node, `${path}/${node.nodeName}[${position}]`);
      } else if (leaf && (node.nodeType === TEXT_NODE || node.nodeType === CDATA_SECTION_NODE)) {
        text += node.nodeValue ?? "";
      }
    }
    if (leaf) add(path, element.namespaceURI ?? "", text);
  };

  walk(root, `/${root.nodeName}[1]`);
  return fields;
}
