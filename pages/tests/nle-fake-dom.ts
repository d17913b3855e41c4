// The least of a document the inspector's controls need to be built and
// driven in a test: elements with children, classes, data, attributes and
// listeners. Installed on the global object for one test file and put back.
type Listener = (e: { key?: string; preventDefault(): void; stopPropagation(): void }) => void;

export class FakeElement {
  children: FakeElement[] = [];
  parent: FakeElement | null = null;
  className = '';
  textContent = '';
  value = '';
  type = '';
  checked = false;
  disabled = false;
  dataset: Record<string, string> = {};
  style: Record<string, string> = {};
  attributes: Record<string, string> = {};
  private listeners: Record<string, Listener[]> = {};
  [key: string]: unknown;

  constructor(readonly tagName: string) {}
  get firstChild(): FakeElement | null {
    return this.children[0] ?? null;
  }
  get classList() {
    const names = () => new Set(this.className.split(/\s+/).filter(Boolean));
    const write = (s: Set<string>) => (this.className = [...s].join(' '));
    return {
      add: (...c: string[]) => write(new Set([...names(), ...c])),
      remove: (...c: string[]) => write(new Set([...names()].filter((n) => !c.includes(n)))),
      contains: (c: string) => names().has(c),
      toggle: (c: string, on?: boolean) => {
        const s = names();
        if (on ?? !s.has(c)) s.add(c);
        else s.delete(c);
        write(s);
      },
    };
  }
  appendChild(child: FakeElement): FakeElement {
    child.parent = this;
    this.children.push(child);
    return child;
  }
  insertBefore(child: FakeElement, before: FakeElement | null): FakeElement {
    child.parent = this;
    const at = before ? this.children.indexOf(before) : -1;
    if (at < 0) this.children.push(child);
    else this.children.splice(at, 0, child);
    return child;
  }
  setAttribute(name: string, value: string): void {
    this.attributes[name] = value;
  }
  getAttribute(name: string): string | null {
    return this.attributes[name] ?? null;
  }
  addEventListener(type: string, f: Listener): void {
    (this.listeners[type] ??= []).push(f);
  }
  fire(type: string, extra: { key?: string } = {}): void {
    for (const f of this.listeners[type] ?? []) f({ ...extra, preventDefault: () => undefined, stopPropagation: () => undefined });
  }
  focus(): void {}
  // Every element under this one, in document order.
  all(): FakeElement[] {
    return this.children.flatMap((c) => [c, ...c.all()]);
  }
  find(test: (e: FakeElement) => boolean): FakeElement | undefined {
    return this.all().find(test);
  }
}

export function installFakeDocument(): () => void {
  const g = globalThis as Record<string, unknown>;
  const had = 'document' in g;
  const before = g.document;
  g.document = { createElement: (tag: string) => new FakeElement(tag), activeElement: null, body: new FakeElement('body'), getElementById: () => null };
  return () => {
    if (had) g.document = before;
    else delete g.document;
  };
}
