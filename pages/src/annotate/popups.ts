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

// The sticker picker at `where` in `parent`; a pick closes it.
export function pickSticker(parent: HTMLElement, where: Point, className: string, picked: (glyph: string) => void): HTMLDivElement {
  const picker = document.createElement('div');
  picker.className = className;
  picker.style.left = `${where.x}px`;
  picker.style.top = `${where.y}px`;
  for (const glyph of STICKERS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = glyph;
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      picker.remove();
      picked(glyph);
    });
    picker.append(b);
  }
  parent.append(picker);
  return picker;
}
