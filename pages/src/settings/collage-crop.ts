// The crop box drawn over a collage layer or over the whole canvas: how a
// drag draws, moves or reshapes it, what keys do to it, and the edit it
// becomes. Boxes are in whole pixels of what is cropped (the layer's own
// pixels, or the canvas's), always inside it and at least 1 pixel a side.
import type { Edit, KeyPress } from './collage-model';

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface Area {
  width: number;
  height: number;
}
// What a drag holds: an edge or corner (by compass point), the box itself.
export type Grip = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw' | 'move';
export const GRIPS: readonly Grip[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

const clamp = (v: number, low: number, high: number) => Math.min(Math.max(v, low), Math.max(low, high));

// A box spanned by two points (either order), cut to the area; none when
// nothing of it is left.
export function drawBox(ax: number, ay: number, bx: number, by: number, area: Area): Box | undefined {
  const left = clamp(Math.round(Math.min(ax, bx)), 0, area.width);
  const right = clamp(Math.round(Math.max(ax, bx)), 0, area.width);
  const top = clamp(Math.round(Math.min(ay, by)), 0, area.height);
  const bottom = clamp(Math.round(Math.max(ay, by)), 0, area.height);
  if (right - left < 1 || bottom - top < 1) return undefined;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

// The box after a drag of (dx, dy) pixels by one grip: the box moves whole
// and stays inside; an edge moves alone and never passes the opposite one.
export function dragBox(start: Box, grip: Grip, dx: number, dy: number, area: Area): Box {
  const mx = Math.round(dx), my = Math.round(dy);
  if (grip === 'move')
    return { ...start, x: clamp(start.x + mx, 0, area.width - start.width), y: clamp(start.y + my, 0, area.height - start.height) };
  let left = start.x, top = start.y, right = start.x + start.width, bottom = start.y + start.height;
  if (grip.includes('w')) left = clamp(left + mx, 0, right - 1);
  if (grip.includes('e')) right = clamp(right + mx, left + 1, area.width);
  if (grip.includes('n')) top = clamp(top + my, 0, bottom - 1);
  if (grip.includes('s')) bottom = clamp(bottom + my, top + 1, area.height);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

export type CropKey = { box: Box } | 'apply' | 'cancel';

// Keys while cropping: arrows move the box by 1 pixel (10 with Shift),
// Ctrl+arrows move its right or bottom edge, Enter crops, Escape stops.
export function cropKey(press: KeyPress, box: Box, area: Area): CropKey | undefined {
  if (press.key === 'Enter') return 'apply';
  if (press.key === 'Escape') return 'cancel';
  const step = press.shiftKey ? 10 : 1;
  const arrows: Record<string, [number, number]> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
  const arrow = arrows[press.key];
  if (!arrow) return undefined;
  const ctrl = press.ctrlKey === true || press.metaKey === true;
  const grip: Grip = !ctrl ? 'move' : arrow[0] !== 0 ? 'e' : 's';
  return { box: dragBox(box, grip, arrow[0], arrow[1], area) };
}

// The edit a finished box asks for; a box that is the whole of what it
// crops changes nothing and asks for none.
export function cropEdit(box: Box, area: Area, itemId?: number): Edit | undefined {
  if (box.x === 0 && box.y === 0 && box.width === area.width && box.height === area.height) return undefined;
  const args = { x: box.x, y: box.y, width: box.width, height: box.height };
  return itemId === undefined
    ? { command: 'crop_screenshot_group_canvas', args }
    : { command: 'crop_screenshot_group_item', args: { id: itemId, ...args } };
}
