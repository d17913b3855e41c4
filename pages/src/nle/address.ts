// The editor page's address: "nle.html", "nle.html?project=<path>" or
// "nle.html?mode=<name>", as the program builds it.

export interface PageAddress {
  project: string | null;
  mode: string | null;
}

export function parseAddress(search: string): PageAddress {
  const query = search.includes('?') ? search.slice(search.indexOf('?')) : '';
  const params = new URLSearchParams(query);
  return { project: params.get('project'), mode: params.get('mode') };
}

// A navigation request the page follows: "nle.html" alone or with a query.
export function isEditorAddress(detail: unknown): detail is string {
  return typeof detail === 'string' && (detail === 'nle.html' || detail.startsWith('nle.html?'));
}

// The address of a project, encoded byte by byte as the program does:
// letters, digits and "-._~" stay, every other byte is %XX.
export function projectAddress(path: string): string {
  let out = '';
  for (const byte of new TextEncoder().encode(path)) {
    const c = String.fromCharCode(byte);
    out += /[A-Za-z0-9\-._~]/.test(c) ? c : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return `nle.html?project=${out}`;
}
