// The preview's stage: where the picture stands in it, the mark laid over
// the picture itself, and a new layout whenever the stage changes size.
import { sayMark } from './preview-marks';
import type { PictureBox } from './preview';
import type { WorkspaceHost } from '../workspace/workspace-host';

// How far the mark stands inside the picture's corner, in CSS pixels.
const MARK_INSET_PX = 8;

export type { PictureBox };

// What the stage's layout and its marks use of the workspace.
export type StageHost = Pick<WorkspaceHost, 'canvas' | 'language' | 'painter' | 'pictureBox' | 'placeMark' | 'simplifiedMark'>;

// Where a picture of `w` × `h` pixels stands in a box it is fitted into
// whole and centred (the stylesheet's `object-fit: contain`).
export function containedBox(box: PictureBox, w: number, h: number): PictureBox {
  if (!(w > 0) || !(h > 0) || !(box.width > 0) || !(box.height > 0)) return box;
  const s = Math.min(box.width / w, box.height / h);
  const width = w * s;
  const height = h * s;
  return { left: box.left + (box.width - width) / 2, top: box.top + (box.height - height) / 2, width, height };
}

// The picture's box in the stage's pixels: the exact frame where drawNative
// put it, else the page's drawing as the stylesheet fits it.
export function pictureBox(this: StageHost): PictureBox | null {
  const c = this.canvas;
  const stage = c.parentElement;
  if (!stage) return null;
  if (c.classList.contains('nle-canvas-exact'))
    return { left: parseFloat(c.style.left) || 0, top: parseFloat(c.style.top) || 0, width: parseFloat(c.style.width) || 0, height: parseFloat(c.style.height) || 0 };
  const s = stage.getBoundingClientRect();
  const b = c.getBoundingClientRect();
  return containedBox({ left: b.left - s.left, top: b.top - s.top, width: b.width, height: b.height }, c.width, c.height);
}

// The mark stands inside the picture's top left corner and is never wider
// than the picture, whatever the stage's shape.
export function placeMark(this: StageHost): void {
  const box = this.pictureBox();
  if (!box || !(box.width > 0)) return;
  const m = this.simplifiedMark.style;
  m.left = `${Math.round(box.left + MARK_INSET_PX)}px`;
  m.top = `${Math.round(box.top + MARK_INSET_PX)}px`;
  m.maxWidth = `${Math.max(0, Math.floor(box.width - 2 * MARK_INSET_PX))}px`;
}

// The picture on screen is not the current state's exact frame yet (a
// stand-in from the proxies, or the frame before a jump or an edit): the
// mark says it is being drawn, until the exact frame replaces it.
export function markDrawing(this: StageHost): void {
  sayMark(this.simplifiedMark, 'drawing', this.language);
  this.simplifiedMark.hidden = false;
  this.placeMark();
}

// The current state's exact frame is on screen: no mark over it.
export function showExact(this: StageHost): void {
  this.simplifiedMark.hidden = true;
}

// The stage took a new size (the window was maximised, a panel moved): the
// picture is centred in it at once and drawn again at the new size.
export function stageResized(this: StageHost): void {
  const c = this.canvas;
  const box = c.parentElement?.getBoundingClientRect();
  if (box && c.classList.contains('nle-canvas-exact')) {
    const w = parseFloat(c.style.width) || 0;
    const h = parseFloat(c.style.height) || 0;
    const fit = Math.min(1, w > 0 && h > 0 ? Math.min(box.width / w, box.height / h) : 1);
    // A picture larger than the stage now is shown smaller meanwhile,
    // never cut off, until its own size is drawn.
    const sw = w * fit;
    const sh = h * fit;
    c.style.width = `${sw}px`;
    c.style.height = `${sh}px`;
    c.style.left = `${Math.round((box.width - sw) / 2)}px`;
    c.style.top = `${Math.round((box.height - sh) / 2)}px`;
  }
  this.placeMark();
  this.painter.request();
}
