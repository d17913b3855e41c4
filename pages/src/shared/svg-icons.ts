// SVG drawing for the pages' stroke icons (24-unit boxes): the quick-access
// pages and the control bar draw their buttons' icons with it.
const NS = 'http://www.w3.org/2000/svg';

export function svg(tag: string, attrs: Record<string, string | number>): SVGElement {
  const node = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

export function icon(path: string, cls: string): SVGElement {
  const box = svg('svg', { viewBox: '0 0 24 24', 'aria-hidden': 'true', class: cls });
  box.append(svg('path', { d: path }));
  return box;
}
