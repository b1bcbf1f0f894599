import type { Element, Node } from "@xmldom/xmldom";
import type { DecimalString, Maybe } from "../shared";

/**
 * The program's own path prefixes. Documents may bind these namespaces to any prefix
 * (or the default namespace); elements are matched by namespace URI and local name only.
 */
export const namespaceTable = Object.freeze({
  invoice: "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2",
  credit: "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2",
  cac: "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2",
  cbc: "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2",
  rsm: "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
  ram: "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100",
  udt: "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100",
});

type Prefix = keyof typeof namespaceTable;

function isPrefix(prefix: string): prefix is Prefix {
  return Object.hasOwn(namespaceTable, prefix);
}

const ELEMENT_NODE = 1;

export function isElement(node: Node): node is Element {
  return node.nodeType === ELEMENT_NODE;
}

interface Step {
  namespace: string;
  localName: string;
}

function parseStep(step: string): Step {
  const colon = step.indexOf(":");
  const prefix = step.slice(0, Math.max(colon, 0));
  if (colon < 0 || !isPrefix(prefix)) throw new Error("Interner Namespacefehler.");
  return { namespace: namespaceTable[prefix], localName: step.slice(colon + 1) };
}

function isStep(node: Node, step: Step): node is Element {
  return (
    isElement(node) && node.localName === step.localName && node.namespaceURI === step.namespace
  );
}

function firstChild(element: Element, step: Step): Element | undefined {
  for (let node = element.firstChild; node !== null; node = node.nextSibling) {
    if (isStep(node, step)) return node;
  }
  return undefined;
}

function matchingChildren(element: Element, step: Step): Element[] {
  const result: Element[] = [];
  for (let node = element.firstChild; node !== null; node = node.nextSibling) {
    if (isStep(node, step)) result.push(node);
  }
  return result;
}

/** Direct child elements with exactly this namespace URI and local name, in document order. */
export function childElements(
  element: Maybe<Element>,
  namespace: string,
  localName: string,
): Element[] {
  return element === undefined ? [] : matchingChildren(element, { namespace, localName });
}

/** Follows the steps, taking the first matching child at each one; no backtracking. */
export function firstByPath(element: Maybe<Element>, path: string): Maybe<Element> {
  let current = element;
  for (const step of path.split("/")) {
    const parsed = parseStep(step);
    if (current === undefined) return undefined;
    current = firstChild(current, parsed);
  }
  return current;
}

/** All matches of the last step below the element that the steps before it reach. */
export function allByPath(element: Maybe<Element>, path: string): Element[] {
  const slash = path.lastIndexOf("/");
  const last = parseStep(path.slice(slash + 1));
  const parent = slash < 0 ? element : firstByPath(element, path.slice(0, slash));
  return parent === undefined ? [] : matchingChildren(parent, last);
}

/**
 * The element's character data (text and CDATA of it and its descendants, comments
 * excluded) trimmed at both ends. String.prototype.trim removes exactly the Unicode
 * space separators, tab, vertical tab, form feed, BOM and the line terminators.
 */
export function textAt(element: Maybe<Element>, path?: string): Maybe<string> {
  const target = path === undefined ? element : firstByPath(element, path);
  if (target === undefined) return undefined;
  const text = (target.textContent ?? "").trim();
  return text === "" ? undefined : text;
}

/** The attribute's value as the parser delivers it, untrimmed; absent when missing or empty. */
export function attrOf(element: Maybe<Element>, name: string): Maybe<string> {
  const value = element?.getAttribute(name);
  return value === null || value === undefined || value === "" ? undefined : value;
}

const DECIMAL_FORM = /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$/;
const DECIMAL_MAX_LENGTH = 80;

/** Passes a well-formed decimal text through unchanged; anything else stops the import. */
export function decimalGuard(value: Maybe<string>): Maybe<DecimalString> {
  if (value === undefined) return undefined;
  if (value.length > DECIMAL_MAX_LENGTH || !DECIMAL_FORM.test(value)) {
    throw new Error("Ungültiger oder zu großer Dezimalwert in der Rechnung.");
  }
  return value;
}

export function decimalAt(element: Maybe<Element>, path: string): Maybe<DecimalString> {
  return decimalGuard(textAt(element, path));
}

/** Texts of the elements, in order, without the empty ones. */
export function texts(elements: readonly Element[], path?: string): string[] {
  const result: string[] = [];
  for (const element of elements) {
    const text = textAt(element, path);
    if (text !== undefined) result.push(text);
  }
  return result;
}
