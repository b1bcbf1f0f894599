import type { Element, Node } from "@xmldom/xmldom";

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;

function isElement(node: Node): node is Element {
  return node.nodeType === ELEMENT_NODE;
}

/** Every element below `root`, in document order; walks the links, so no depth is too deep. */
export function* descendants(root: Element): Generator<Element> {
  let node: Node | null = root.firstChild;
  while (node !== null) {
    if (isElement(node)) yield node;
    if (node.firstChild !== null) {
      node = node.firstChild;
      continue;
    }
    while (node !== null && node !== root && node.nextSibling === null) node = node.parentNode;
    if (node === null || node === root) return;
    node = node.nextSibling;
  }
}

/** The first element below `root` that matches, in document order. */
export function firstDescendant(
  root: Element,
  matches: (element: Element) => boolean,
): Element | undefined {
  for (const element of descendants(root)) if (matches(element)) return element;
  return undefined;
}

/** The first child element that matches. */
export function firstChild(
  parent: Element,
  matches: (element: Element) => boolean,
): Element | undefined {
  for (let node = parent.firstChild; node !== null; node = node.nextSibling) {
    if (isElement(node) && matches(node)) return node;
  }
  return undefined;
}

/** Matches an element by its local name alone, whatever its namespace. */
export function localNamed(localName: string): (element: Element) => boolean {
  return (element) => element.localName === localName;
}

/** The text nodes directly inside the element, joined; the children's texts are left out. */
export function ownText(element: Element): string {
  let text = "";
  for (let node = element.firstChild; node !== null; node = node.nextSibling) {
    if (node.nodeType === TEXT_NODE) text += node.nodeValue ?? "";
  }
  return text;
}

/** All text below the element. */
export function textOf(element: Element): string {
  return element.textContent ?? "";
}

/** An attribute's value; absent when the attribute is missing or empty. */
export function attributeOf(element: Element, name: string): string | undefined {
  const value = element.getAttribute(name);
  return value === null || value === "" ? undefined : value;
}
