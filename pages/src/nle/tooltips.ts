// The page's tooltips: one box of the page's own (the desktop's tooltip
// windows first show as empty black boxes in the web view, and a box drawn
// inside a panel is cut off at the panel's edge), laid over everything at
// the window's level and kept inside the window: under its element, or
// above it where the window ends below, and moved in from either side.
// Shown after a short rest of the pointer, or at once for the keyboard's
// focus; never for the pointer's way through.
import './tooltips.css';

const REST_MS = 600;
const MARGIN = 4;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// Where a tip of `tip`'s size stands for an element at `at` in a window of
// `view`'s size: below the element and centred on it where it fits, above
// it where it does not, and never past a side.
export function tipPlace(at: Box, tip: { width: number; height: number }, view: { width: number; height: number }): { left: number; top: number } {
  const below = at.top + at.height + MARGIN;
  const above = at.top - MARGIN - tip.height;
  const top = below + tip.height <= view.height - MARGIN || above < MARGIN ? below : above;
  const centred = at.left + at.width / 2 - tip.width / 2;
  const left = Math.max(MARGIN, Math.min(view.width - MARGIN - tip.width, centred));
  return { left: Math.round(left), top: Math.round(Math.max(MARGIN, Math.min(view.height - MARGIN - tip.height, top))) };
}

// The words a tip says for `owner`: its own tip, or, for a line kept to one
// line's width (`tipWhenCut`), its whole text while its end is cut off, and
// nothing once it fits (a tip repeating what stands there only covers it).
// Read when the tip is shown: the line may have been said again, or the
// window made narrower, since it was set.
export function tipWords(owner: Pick<HTMLElement, 'dataset' | 'textContent' | 'scrollWidth' | 'clientWidth'>): string {
  if (owner.dataset.tip) return owner.dataset.tip;
  if (owner.dataset.tipWhenCut === undefined || owner.scrollWidth <= owner.clientWidth) return '';
  return owner.textContent ?? '';
}

// The element whose tip the pointer or focus on `target` asks for: a row's
// tip gives way to a button of the row under the pointer.
function tipOwner(target: EventTarget | null): HTMLElement | null {
  if (!(target instanceof Element)) return null;
  const owner = target.closest<HTMLElement>('[data-tip], [data-tip-when-cut]');
  const inButton = target.closest('.nle-button');
  if (owner && inButton && owner !== inButton && owner.contains(inButton)) return null;
  return owner;
}

let installed = false;

export function installTooltips(): void {
  if (installed) return;
  installed = true;
  const box = document.createElement('div');
  box.className = 'nle-tooltip';
  box.setAttribute('role', 'tooltip');
  box.hidden = true;
  document.body.appendChild(box);
  let current: HTMLElement | null = null;
  let timer = 0;
  const hide = () => {
    window.clearTimeout(timer);
    current = null;
    box.hidden = true;
  };
  const show = (owner: HTMLElement) => {
    const words = tipWords(owner);
    if (!words || !owner.isConnected) return hide();
    box.textContent = words;
    // An open modal dialog stands in the top layer, over the page's body:
    // a tip of its own controls is shown inside it.
    const host = owner.closest('dialog[open]') ?? document.body;
    if (box.parentElement !== host) host.appendChild(box);
    box.hidden = false;
    const r = owner.getBoundingClientRect();
    const place = tipPlace(r, { width: box.offsetWidth, height: box.offsetHeight }, { width: window.innerWidth, height: window.innerHeight });
    box.style.left = `${place.left}px`;
    box.style.top = `${place.top}px`;
  };
  document.addEventListener('pointerover', (e) => {
    const owner = tipOwner(e.target);
    if (owner === current) return;
    hide();
    if (!owner) return;
    current = owner;
    timer = window.setTimeout(() => current === owner && show(owner), REST_MS);
  });
  document.documentElement.addEventListener('pointerleave', hide);
  document.addEventListener('focusin', (e) => {
    const owner = tipOwner(e.target);
    if (!owner || !(e.target as Element).matches(':focus-visible')) return;
    window.clearTimeout(timer);
    current = owner;
    show(owner);
  });
  document.addEventListener('focusout', () => hide());
  document.addEventListener('pointerdown', () => hide(), true);
  document.addEventListener('scroll', () => hide(), true);
  document.addEventListener('keydown', (e) => e.key === 'Escape' && hide());
}
