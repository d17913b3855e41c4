import { describe, expect, it } from 'vitest';
import { SaidWords } from '../src/nle/said-words';
import { projectName, text, type Language, type TextKey } from '../src/nle/texts';

// The least of a node the rewording walks: text, attributes, children.
class Node {
  childNodes: Node[] = [];
  attributes = new Map<string, string>();
  constructor(readonly nodeType: 1 | 3, public nodeValue: string | null = null) {}
  hasAttribute(name: string): boolean {
    return this.attributes.has(name);
  }
  getAttribute(name: string): string | null {
    return this.attributes.get(name) ?? null;
  }
  setAttribute(name: string, value: string): void {
    this.attributes.set(name, value);
  }
  add(child: Node): Node {
    this.childNodes.push(child);
    return child;
  }
}
const element = () => new Node(1);
const words = (s: string) => new Node(3, s);

function retold(said: SaidWords, root: Node, to: Language): void {
  said.retell(root as unknown as globalThis.Node, to);
}

describe('words said again in another interface language', () => {
  const cases: { key: TextKey; n?: string; from: Language; to: Language }[] = [
    { key: 'media', from: 'en', to: 'ru' },
    { key: 'importMedia', from: 'ru', to: 'en' },
    { key: 'export', from: 'en', to: 'uk' },
    { key: 'openFailed', n: 'x', from: 'en', to: 'ru' },
  ];
  for (const c of cases) {
    it(`rewords "${c.key}" from ${c.from} to ${c.to} in a text and in a tooltip`, () => {
      const said = new SaidWords();
      const root = element();
      const button = root.add(element());
      const label = button.add(words(said.say((l) => text(c.key, l, c.n), c.from)));
      button.setAttribute('data-tip', said.say((l) => text(c.key, l, c.n), c.from));
      retold(said, root, c.to);
      expect(label.nodeValue).toBe(text(c.key, c.to, c.n));
      expect(button.getAttribute('data-tip')).toBe(text(c.key, c.to, c.n));
    });
  }

  it('leaves what no wording said (a name a person typed) as it is', () => {
    const said = new SaidWords();
    const root = element();
    said.say((l) => text('media', l), 'en');
    const name = root.add(words('My holiday'));
    root.setAttribute('aria-label', 'Clip 3');
    retold(said, root, 'ru');
    expect(name.nodeValue).toBe('My holiday');
    expect(root.getAttribute('aria-label')).toBe('Clip 3');
  });

  it('leaves a part inside with words of its own to say them again itself', () => {
    // "Export" is the dialog's title and its start in English, and two
    // words in Russian: each part rewords only what it said.
    const workspace = new SaidWords();
    const dialog = new SaidWords();
    const root = element();
    const bar = root.add(words(workspace.say((l) => text('export', l), 'en')));
    const inner = root.add(element());
    dialog.own(inner as unknown as Element);
    const title = inner.add(words(dialog.say((l) => text('export', l), 'en')));
    const start = inner.add(words(dialog.say((l) => text('startExport', l), 'en')));
    retold(workspace, root, 'ru');
    expect(bar.nodeValue).toBe(text('export', 'ru'));
    expect(start.nodeValue).toBe('Export');
    retold(dialog, inner, 'ru');
    expect(title.nodeValue === text('export', 'ru') || title.nodeValue === text('startExport', 'ru')).toBe(true);
  });

  it('follows a second change as it followed the first', () => {
    const said = new SaidWords();
    const root = element();
    const label = root.add(words(said.say((l) => text('save', l), 'en')));
    retold(said, root, 'ru');
    retold(said, root, 'uk');
    expect(label.nodeValue).toBe(text('save', 'uk'));
    retold(said, root, 'en');
    expect(label.nodeValue).toBe(text('save', 'en'));
  });
});

describe('a project name as shown', () => {
  const cases: { name: unknown; language: Language; shown: string }[] = [
    { name: 'Untitled', language: 'ru', shown: 'Без названия' },
    { name: 'Без названия', language: 'en', shown: 'Untitled' },
    { name: 'Без назви', language: 'ru', shown: 'Без названия' },
    { name: '', language: 'uk', shown: 'Без назви' },
    { name: null, language: 'en', shown: 'Untitled' },
    { name: 'Holiday film', language: 'ru', shown: 'Holiday film' },
  ];
  for (const c of cases)
    it(`shows ${JSON.stringify(c.name)} in ${c.language} as "${c.shown}"`, () => expect(projectName(c.name, c.language)).toBe(c.shown));
});
