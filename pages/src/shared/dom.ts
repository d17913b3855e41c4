// The pages' two ways of making markup: `h` builds an element from its
// attributes and children, `el` adds an element with a class to a parent;
// `setShown` updates a node's visibility and text.

export type Attrs = Record<string, string | number | boolean | undefined>;

// `class` sets the class name and `text` the text; false and undefined
// leave an attribute out, true sets it empty.
export function h<K extends keyof HTMLElementTagNameMap>(tag: K, attrs: Attrs = {}, ...children: (Node | string | null | undefined)[]): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  for (const [name, v] of Object.entries(attrs)) {
    if (v === undefined || v === false) continue;
    if (name === 'class') el.className = String(v);
    else if (name === 'text') el.textContent = String(v);
    else el.setAttribute(name, v === true ? '' : String(v));
  }
  for (const child of children) if (child !== null && child !== undefined) el.append(child);
  return el;
}

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  cls: string,
  parent?: HTMLElement,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  if (parent) parent.appendChild(node);
  return node;
}

// Writes a node's visibility and text only where they differ: any write,
// even of the same value, has the page laid out and painted again.
export function setShown(node: HTMLElement, shown: boolean, text: string): void {
  if (node.hidden === shown) node.hidden = !shown;
  if (node.textContent !== text) node.textContent = text;
}
