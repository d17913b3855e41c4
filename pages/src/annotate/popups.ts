// The small editors the annotation tools open in place, the same in the
// capture overlay and the image editor: the text field of the text and
// callout tools, and the sticker picker. Each page styles them by class.
import type { Point } from './plane';
import { STICKERS } from './gestures';

// A text field at `where` in `parent`: Enter or leaving it keeps the text
// (trimmed, when not empty), Escape drops it; `closed` follows either way.
export function askText(
  parent: HTMLElement,
  where: Point,
  className: string,
  done: (value: string) => void,
  closed: () => void,
  placeholder = '',
): HTMLInputElement {
  const input = document.createElement('input');
  input.type = 'text';
  input.className = className;
  input.placeholder = placeholder;
  input.style.left = `${where.x}px`;
  input.style.top = `${where.y}px`;
  parent.append(input);
  let finished = false;
  const finish = (keep: boolean) => {
    if (finished) return;
    finished = true;
    const value = input.value.trim();
    input.remove();
    if (keep && value) done(value);
    closed();
  };
  input.addEventListener('keydown', (k) => {
    k.stopPropagation();
    if (k.key === 'Enter') finish(true);
    if (k.key === 'Escape') finish(false);
  });
  input.addEventListener('blur', () => finish(true));
  // After the press that opened it has moved the focus where it goes.
  setTimeout(() => input.focus(), 0);
  return input;
}

// What the sticker picker offers beside the stickers: the user's elements
// from the library, each by its name; `remove`, when given, takes one out
// (on a right-click).
export interface ElementChoice {
  elements: readonly { id: string; name: string }[];
  picked: (id: string) => void;
  remove?: (id: string) => void;
}

// The sticker picker at `where` in `parent`; a pick closes it. The keys
// reach it: its first button takes the focus, Escape closes it and calls
// `dismissed`.
export function pickSticker(
  parent: HTMLElement,
  where: Point,
  className: string,
  picked: (glyph: string) => void,
  elements?: ElementChoice,
  dismissed?: () => void,
): HTMLDivElement {
  const picker = document.createElement('div');
  picker.className = className;
  picker.style.left = `${where.x}px`;
  picker.style.top = `${where.y}px`;
  const choice = (label: string, run: () => void) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      picker.remove();
      run();
    });
    picker.append(b);
    return b;
  };
  for (const glyph of STICKERS) choice(glyph, () => picked(glyph));
  for (const element of elements?.elements ?? []) {
    const b = choice(element.name, () => elements!.picked(element.id));
    b.className = 'is-element';
    b.dataset.element = element.id;
    b.title = element.name;
    if (elements?.remove)
      b.addEventListener('contextmenu', (e) => {
        e.preventDefault();
        e.stopPropagation();
        picker.remove();
        elements.remove!(element.id);
      });
  }
  picker.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.stopPropagation();
    picker.remove();
    dismissed?.();
  });
  parent.append(picker);
  setTimeout(() => (picker.querySelector('button') as HTMLButtonElement | null)?.focus(), 0);
  return picker;
}
