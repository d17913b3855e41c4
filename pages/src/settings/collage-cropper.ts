// The crop box on the collage stage: a frame over what is cropped (a layer
// or the canvas), the box with eight handles inside it, the rest dimmed.
// A press outside the box draws a new one, on the box moves it, on a handle
// reshapes it; a double click crops. It starts as the whole area.
import { h } from '../shared/dom';
import { GRIPS, dragBox, drawBox, type Area, type Box, type Grip } from './collage-crop';

export interface Cropper {
  readonly element: HTMLElement;
  box(): Box;
  set(box: Box): void;
}

// origin: where the cropped area's top left sits on the stage; scale: stage
// pixels per pixel of the area.
export function makeCropper(origin: { left: number; top: number }, area: Area, scale: number, label: string,
  changed: (box: Box) => void, apply: () => void): Cropper {
  const s = scale > 0 ? scale : 1;
  const frame = h('div', { class: 'vx-collage-crop', 'data-crop': 'frame' });
  frame.style.left = `${origin.left}px`;
  frame.style.top = `${origin.top}px`;
  frame.style.width = `${area.width * s}px`;
  frame.style.height = `${area.height * s}px`;
  const boxEl = h('div', { class: 'vx-collage-crop-box', 'data-grip': 'move', role: 'img', 'aria-label': label });
  for (const grip of GRIPS) boxEl.append(h('span', { class: 'vx-collage-crop-grip', 'data-grip': grip }));
  frame.append(boxEl);

  let box: Box = { x: 0, y: 0, width: area.width, height: area.height };
  const paint = () => {
    boxEl.style.left = `${box.x * s}px`;
    boxEl.style.top = `${box.y * s}px`;
    boxEl.style.width = `${box.width * s}px`;
    boxEl.style.height = `${box.height * s}px`;
    boxEl.setAttribute('aria-label', `${label}: ${box.x}, ${box.y}, ${box.width}×${box.height}`);
  };
  const set = (next: Box) => {
    box = next;
    paint();
    changed(next);
  };
  const at = (e: MouseEvent) => {
    const r = frame.getBoundingClientRect();
    return { x: (e.clientX - r.left) / s, y: (e.clientY - r.top) / s };
  };

  frame.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    // The press does not move the focus itself here; keys still reach the stage.
    frame.closest<HTMLElement>('[tabindex]')?.focus({ preventScroll: true });
    // A box still the whole area cannot move: a press on it draws anew.
    const whole = box.x === 0 && box.y === 0 && box.width === area.width && box.height === area.height;
    const held = (e.target as HTMLElement).dataset.grip as Grip | undefined;
    const grip = held === 'move' && whole ? undefined : held;
    const from = at(e);
    const start = box;
    try {
      frame.setPointerCapture(e.pointerId);
    } catch {
      // A pointer the view no longer tracks: follow it without capture.
    }
    const move = (m: PointerEvent) => {
      const p = at(m);
      const next = grip ? dragBox(start, grip, p.x - from.x, p.y - from.y, area) : drawBox(from.x, from.y, p.x, p.y, area);
      if (next) set(next);
    };
    const up = (u: PointerEvent) => {
      move(u);
      frame.removeEventListener('pointermove', move);
      frame.removeEventListener('pointerup', up);
      frame.removeEventListener('pointercancel', up);
    };
    frame.addEventListener('pointermove', move);
    frame.addEventListener('pointerup', up);
    frame.addEventListener('pointercancel', up);
  });
  boxEl.addEventListener('dblclick', (e) => {
    e.preventDefault();
    apply();
  });

  paint();
  return { element: frame, box: () => box, set };
}
