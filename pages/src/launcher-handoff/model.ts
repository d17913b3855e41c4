// What the launcher's hand-off surface is told: the launcher strip's markup
// to paint, its theme and the launcher page's token for this hand-off.

export interface HandoffRequest {
  markup: string;
  theme: 'dark' | 'light';
  token: string;
}

export function handoffOf(payload: unknown): HandoffRequest | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.markup !== 'string' || typeof p.token !== 'string') return null;
  return { markup: p.markup, theme: p.theme === 'dark' ? 'dark' : 'light', token: p.token };
}

// Elements that would run, load or navigate instead of only being painted.
export const DROPPED_ELEMENTS = ['script', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'video', 'audio'];
// Kept as plain boxes: the launcher strip itself is a form, which in the
// copy must paint but never submit.
export const BOXED_ELEMENTS = ['form'];

// Attributes of the copied markup that are kept off the copy: handlers,
// and addresses other than the page's own images.
export function keepsAttribute(name: string, value: string): boolean {
  const lower = name.toLowerCase();
  if (lower.startsWith('on')) return false;
  if (lower === 'href' || lower === 'src' || lower === 'srcset' || lower === 'xlink:href' || lower === 'action') {
    const v = value.trim().toLowerCase();
    return v.startsWith('data:image/') || v.startsWith('/') || v.startsWith('#');
  }
  return true;
}

export const MISSING_LAUNCHER = 'recording launcher handoff markup is missing';

// The parts of the copied markup the hand-off touches.
export interface HandoffElement {
  hidden: boolean;
  querySelectorAll(selectors: string): ArrayLike<HandoffElement>;
}
export interface HandoffCopy {
  querySelector(selectors: string): HandoffElement | null;
}

// The launcher strip is shown as the strip alone: its picker menus, open
// in the launcher when it was copied, stay out of the picture.
export function revealLauncher(copy: HandoffCopy): void {
  const launcher = copy.querySelector('#recording-launcher');
  if (!launcher) throw new Error(MISSING_LAUNCHER);
  launcher.hidden = false;
  for (const menu of Array.from(launcher.querySelectorAll('[role="menu"], [data-launcher-picker]'))) menu.hidden = true;
}
