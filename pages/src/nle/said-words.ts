// The words the editor's standing controls were built with, each kept beside
// the wording that made it, so that a change of the interface language
// rewords them where they stand: the panels, the fields' contents, an export
// or a download under way and the playhead all stay as they are.
import type { Language } from './texts';

export type Wording = (language: Language) => string;

// Where a control's words stand besides its text: its name for assistive
// technology, the page's own tooltip, a field's hint.
const WORDED_ATTRIBUTES = ['aria-label', 'data-tip', 'placeholder', 'title'];
// Far more than a part of the editor says at once.
const KEPT_WORDINGS = 4096;
const ELEMENT_NODE = 1;
const TEXT_NODE = 3;
// The mark of a part's own place (see `own`).
const OWNED = 'data-said-words';

export class SaidWords {
  private said = new Map<string, Wording>();

  // The wording's text in `language`, remembered so that it can be said
  // again in another.
  say(wording: Wording, language: Language): string {
    const words = wording(language);
    if (!words) return words;
    // Newest last, so that a long session's progress figures give way
    // first once the record is full.
    this.said.delete(words);
    this.said.set(words, wording);
    if (this.said.size > KEPT_WORDINGS) this.said.delete(this.said.keys().next().value as string);
    return words;
  }

  // Marks `root` as the place of these words. A part built inside another
  // (a panel in the workspace, a dialog) keeps words of its own, which may
  // read alike in one language and not in another ("Track" is a track and
  // a tracking run, "Pop" a sound and an animation), so each part says
  // again only what it said itself.
  own(root: Element): void {
    root.setAttribute(OWNED, '');
  }

  // Every text and worded attribute under `root` that one of the kept
  // wordings said is said again in `to`, except inside another part's own
  // place; anything else (a clip's name, what a person typed) is left as
  // it is.
  retell(root: Node, to: Language): void {
    const again = (words: string | null): string | null => {
      const wording = words ? this.said.get(words) : undefined;
      return wording ? wording(to) : null;
    };
    const visit = (node: Node): void => {
      if (node.nodeType === TEXT_NODE) {
        const next = again(node.nodeValue);
        if (next !== null) node.nodeValue = next;
        return;
      }
      if (node.nodeType !== ELEMENT_NODE) return;
      const element = node as Element;
      if (element !== root && element.hasAttribute(OWNED)) return;
      for (const name of WORDED_ATTRIBUTES) {
        const next = again(element.getAttribute(name));
        if (next !== null) element.setAttribute(name, next);
      }
      for (const child of Array.from(node.childNodes)) visit(child);
    };
    visit(root);
    this.said = new Map([...new Set(this.said.values())].map((wording) => [wording(to), wording]));
  }
}

// A part of the editor built with words of its own (a side panel): its
// standing words are said again where they stand when the interface
// language changes.
export class WordedPart {
  protected readonly words = new SaidWords();

  constructor(
    readonly root: HTMLElement,
    public language: Language,
  ) {
    this.words.own(root);
  }

  // The interface language changed: the part's standing words are said
  // again in it, and what it says from now on is in it.
  reword(language: Language): void {
    this.language = language;
    this.words.retell(this.root, language);
  }
}
