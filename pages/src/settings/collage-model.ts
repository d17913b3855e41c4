// The collage panel's view of the screenshot group: the status as sent,
// checked; the canvas scaled into the panel; keys turned into edits.
import type { Json, CommandName } from '../bridge';

export interface CollageItem {
  id: number;
  x: number;
  y: number;
  width: number;
  height: number;
  thumbnailDataUrl: string;
  kind: string;
  locked: boolean;
  folderId: number | null;
}
export interface CollageFolder {
  id: number;
  name: string;
}
export interface CollageStatus {
  items: CollageItem[];
  canvasWidth: number;
  canvasHeight: number;
  folders: CollageFolder[];
  canvasFixed: boolean;
}

export const EMPTY_STATUS: CollageStatus = { items: [], canvasWidth: 0, canvasHeight: 0, folders: [], canvasFixed: false };

const isRecord = (v: unknown): v is Record<string, Json> => typeof v === 'object' && v !== null && !Array.isArray(v);
const whole = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v);

// Only picture data URLs are shown; anything else leaves the item without one.
const safeImage = (v: unknown) => (typeof v === 'string' && /^data:image\/(png|jpeg|webp);base64,/.test(v) ? v : '');

export function statusOf(value: unknown): CollageStatus {
  if (!isRecord(value)) return EMPTY_STATUS;
  const items: CollageItem[] = [];
  for (const raw of Array.isArray(value.items) ? value.items : []) {
    if (!isRecord(raw) || !whole(raw.id) || !whole(raw.x) || !whole(raw.y) || !whole(raw.width) || !whole(raw.height)) continue;
    items.push({
      id: raw.id, x: raw.x, y: raw.y, width: raw.width, height: raw.height,
      thumbnailDataUrl: safeImage(raw.thumbnailDataUrl),
      kind: typeof raw.kind === 'string' ? raw.kind : 'image',
      locked: raw.locked === true,
      folderId: whole(raw.folderId) ? raw.folderId : null,
    });
  }
  const folders: CollageFolder[] = [];
  for (const raw of Array.isArray(value.folders) ? value.folders : [])
    if (isRecord(raw) && whole(raw.id) && typeof raw.name === 'string') folders.push({ id: raw.id, name: raw.name });
  return {
    items,
    folders,
    canvasWidth: whole(value.canvasWidth) ? value.canvasWidth : 0,
    canvasHeight: whole(value.canvasHeight) ? value.canvasHeight : 0,
    canvasFixed: value.canvasFixed === true,
  };
}

// The scale that fits the canvas into the stage, never above 1.
export function fitScale(canvasWidth: number, canvasHeight: number, stageWidth: number, stageHeight: number): number {
  if (canvasWidth <= 0 || canvasHeight <= 0 || stageWidth <= 0 || stageHeight <= 0) return 1;
  return Math.min(1, stageWidth / canvasWidth, stageHeight / canvasHeight);
}

export interface KeyPress {
  key: string;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
}
export interface Edit {
  command: CommandName;
  args?: Record<string, Json>;
}

// What a key does to the chosen item (or, for undo and redo, the group):
// arrows move by 1 pixel (10 with Shift), Delete removes, Page Up and Page
// Down bring forward or send back, Home and End to the front or back,
// Ctrl+Z and Ctrl+Y (or Ctrl+Shift+Z) undo and redo.
export function editForKey(press: KeyPress, item: CollageItem | undefined, status: CollageStatus): Edit | undefined {
  const ctrl = press.ctrlKey === true || press.metaKey === true;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  if (ctrl && key === 'z') return { command: press.shiftKey ? 'redo_screenshot_group' : 'undo_screenshot_group' };
  if (ctrl && key === 'y') return { command: 'redo_screenshot_group' };
  if (ctrl || !item) return undefined;
  const step = press.shiftKey ? 10 : 1;
  const moves: Record<string, [number, number]> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
  if (moves[key]) {
    if (item.locked) return undefined;
    const [dx, dy] = moves[key];
    return { command: 'move_screenshot_group_item', args: { id: item.id, x: item.x + dx, y: item.y + dy } };
  }
  if (key === 'Delete') return { command: 'remove_screenshot_group_item', args: { id: item.id } };
  const place = status.items.findIndex((i) => i.id === item.id);
  if (key === 'PageUp') return { command: 'set_screenshot_group_item_index', args: { id: item.id, index: place + 1 } };
  if (key === 'PageDown') return { command: 'set_screenshot_group_item_index', args: { id: item.id, index: Math.max(0, place - 1) } };
  if (key === 'Home') return { command: 'reorder_screenshot_group_item', args: { id: item.id, direction: 'front' } };
  if (key === 'End') return { command: 'reorder_screenshot_group_item', args: { id: item.id, direction: 'back' } };
  return undefined;
}

// A drag on the stage in screen pixels, as a new canvas position.
export function dragTarget(item: CollageItem, dx: number, dy: number, scale: number): { x: number; y: number } {
  const s = scale > 0 ? scale : 1;
  return { x: item.x + Math.round(dx / s), y: item.y + Math.round(dy / s) };
}

// Four fields as a box: whole numbers, the origin from 0, the sides from 1,
// none above 32000; anything else is no box.
export function cropBox(fields: string[]): { x: number; y: number; width: number; height: number } | undefined {
  if (fields.length !== 4) return undefined;
  const n = fields.map((f) => (/^\s*\d+\s*$/.test(f) ? Number(f) : NaN));
  if (n.some((v) => !Number.isInteger(v) || v > 32000)) return undefined;
  const [x, y, width, height] = n;
  if (width < 1 || height < 1) return undefined;
  return { x, y, width, height };
}

// The group's refusal codes (the whole code, never a part of a text) in the
// user's words: a save or copy of an empty collage is refused as "not
// admitted", which to the user means it is empty.
export function refusalKey(code: string, empty: boolean): 'collageEmpty' | 'collageRefusedCleared' | 'collageRefusedChanged' | undefined {
  if (code === 'COLLAGE_ADMISSION_REQUIRED') return empty ? 'collageEmpty' : 'collageRefusedCleared';
  if (code === 'COLLAGE_GENERATION_CHANGED') return 'collageRefusedChanged';
  return undefined;
}

// What can run with nothing in the collage: bringing pictures in. Every other
// control edits, lays out, copies or saves what is there, and the program
// refuses it on an empty collage, so it is greyed until a picture arrives.
export const EMPTY_COLLAGE_CONTROLS: readonly string[] = ['collage-import'];
export function collageControlEnabled(id: string, status: CollageStatus): boolean {
  return status.items.length > 0 || EMPTY_COLLAGE_CONTROLS.includes(id);
}
