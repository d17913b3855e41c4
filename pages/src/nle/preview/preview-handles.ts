// Handles on the preview for the selected clip's placement: drag inside the
// frame to move it, a corner to scale it, the stalk above it to rotate it,
// and the marks on its sides to crop them. Each handle takes the keyboard
// too: the arrow keys nudge it (Shift for a larger step). A drag shows its
// outline as it goes and is one edit when it ends; a key press is one edit.
// A keyed placement is framed as drawn at the playhead, and a handle moved
// there keys what it changes at that time.
import { activeSequence, setClipFields, type ClipRecord, type NleDocument, type Obj } from '../document/document';
import { el } from '../dom';
import { changeEffect } from '../effects/effects-edit';
import { effectText } from '../effects/effects-texts';
import { keyframesOf, setKeyframe, valueAt } from '../effects/keyframes';
import { transformEffect } from '../effects/transform-keys';
import type { Language } from '../texts';
import './preview-handles.css';

export interface HandlesContext {
  doc: NleDocument;
  // The selected clip when its picture can be placed; null hides the handles.
  clip: ClipRecord | null;
  language: Language;
  // The playhead's time in the sequence, where a keyed placement is read.
  playheadUs?: number;
  edit(apply: (doc: NleDocument) => NleDocument): void;
}

export interface Placement {
  positionX: number;
  positionY: number;
  scale: number;
  rotation: number;
  crop: { top: number; right: number; bottom: number; left: number };
}

type Side = 'top' | 'right' | 'bottom' | 'left';
type Handle = 'move' | 'scale' | 'rotate' | Side;
const SIDES: Side[] = ['top', 'right', 'bottom', 'left'];
const CROP_MAX = 0.95;
const CROP_PAIR = 0.99;

const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export function placementOf(clip: ClipRecord): Placement {
  const t = (clip.transform ?? {}) as Obj;
  const c = (clip.crop ?? {}) as Obj;
  return {
    positionX: num(t.positionX, 0), positionY: num(t.positionY, 0), scale: num(t.scaleX, 1), rotation: num(t.rotation, 0),
    crop: { top: num(c.top, 0), right: num(c.right, 0), bottom: num(c.bottom, 0), left: num(c.left, 0) },
  };
}

// Each placement value and the properties of the clip's transform effect
// that stand for it (the renderer's order: a key, else the effect's own
// number, else the clip's field).
type Field = 'positionX' | 'positionY' | 'scale' | 'rotation' | Side;
const FIELDS: [Field, string[]][] = [
  ['positionX', ['positionX']], ['positionY', ['positionY']], ['scale', ['scaleX', 'scaleY']], ['rotation', ['rotation']],
  ['top', ['cropTop']], ['right', ['cropRight']], ['bottom', ['cropBottom']], ['left', ['cropLeft']],
];
const isSide = (f: Field): f is Side => (SIDES as string[]).includes(f);
const fieldOf = (p: Placement, f: Field) => (isSide(f) ? p.crop[f] : p[f]);
const withField = (p: Placement, f: Field, v: number): Placement =>
  isSide(f) ? { ...p, crop: { ...p.crop, [f]: v } } : { ...p, [f]: v };

// The clip's local time at the sequence time `playheadUs`, within the clip.
export function localTime(clip: ClipRecord, playheadUs: number): number {
  const start = num(clip.timelineStartUs, 0);
  return Math.max(0, Math.min(num(clip.durationUs, 0), Math.round(playheadUs - start)));
}

// The placement the picture is drawn at, at the clip's local time `atUs`.
export function placementAt(clip: ClipRecord, atUs: number): Placement {
  const effect = transformEffect(clip);
  let p = placementOf(clip);
  if (!effect) return p;
  const given = (effect.parameters ?? {}) as Obj;
  for (const [field, [property]] of FIELDS)
    p = withField(p, field, valueAt(effect, property, atUs, num(given[property], fieldOf(p, field))));
  return p;
}

// The edit a handle's change from `from` to `to` makes at local time `atUs`:
// a keyed value is keyed there, one the transform effect sets is set on
// it, every other is the clip's own field.
export function placementEdit(doc: NleDocument, clip: ClipRecord, atUs: number, from: Placement, to: Placement): NleDocument {
  const effect = transformEffect(clip);
  const given = (effect?.parameters ?? {}) as Obj;
  let stored = placementOf(clip);
  let own = false;
  let next = doc;
  for (const [field, properties] of FIELDS) {
    const v = fieldOf(to, field);
    if (v === fieldOf(from, field)) continue;
    if (effect && keyframesOf(effect, properties[0]).length > 0)
      for (const property of properties) next = setKeyframe(next, clip.id, String(effect.id), property, atUs, v);
    else if (effect && typeof given[properties[0]] === 'number')
      next = changeEffect(next, clip.id, String(effect.id), (e) => {
        for (const property of properties) (e.parameters as Obj)[property] = v;
      });
    else {
      stored = withField(stored, field, v);
      own = true;
    }
  }
  return own ? setClipFields(next, clip.id, placementFields(stored)) : next;
}

// A side's crop as far as it may go: the side itself up to 0.95, and less
// than 0.99 together with the opposite side, so some picture always stays.
export function cropSide(p: Placement, side: Side, value: number): Placement {
  const opposite = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' }[side] as Side;
  const v = Math.min(CROP_MAX, CROP_PAIR - p.crop[opposite] - 0.001, Math.max(0, value));
  return { ...p, crop: { ...p.crop, [side]: Math.round(v * 1000) / 1000 } };
}

// The placement after one arrow key on a handle; `big` with Shift.
export function nudged(p: Placement, handle: Handle, key: string, big: boolean): Placement | null {
  const dir: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  const d = dir[key];
  if (!d) return null;
  const [dx, dy] = d;
  const step = big ? 10 : 1;
  if (handle === 'move') return { ...p, positionX: p.positionX + dx * step, positionY: p.positionY + dy * step };
  // Right and up grow and turn clockwise; left and down the other way.
  const along = dx !== 0 ? dx : -dy;
  if (handle === 'scale') return { ...p, scale: Math.round(Math.min(20, Math.max(0.01, p.scale + along * step * 0.01)) * 1000) / 1000 };
  if (handle === 'rotate') return { ...p, rotation: Math.min(360, Math.max(-360, p.rotation + along * (big ? 15 : 1))) };
  // A side handle: the key pointing into the picture crops more.
  const inward = { top: dy, bottom: -dy, left: dx, right: -dx }[handle];
  return inward === 0 ? p : cropSide(p, handle, p.crop[handle] + inward * step * 0.01);
}

// The fields a placement writes.
export function placementFields(p: Placement): Obj {
  return {
    transform: { positionX: Math.round(p.positionX * 100) / 100, positionY: Math.round(p.positionY * 100) / 100, scaleX: p.scale, scaleY: p.scale, rotation: Math.round(p.rotation * 100) / 100 },
    crop: { ...p.crop },
  };
}

export class PreviewHandles {
  private readonly root: HTMLElement;
  private readonly box: HTMLElement;
  private readonly cropBox: HTMLElement;
  private ctx: HandlesContext | null = null;
  private shown: Placement | null = null;
  private focusKey: string | null = null;
  private dragging = false;

  constructor(
    stage: HTMLElement,
    private readonly canvas: HTMLCanvasElement,
  ) {
    this.root = el('div', 'nle-handles', stage);
    this.box = el('div', 'nle-handle-box', this.root);
    this.cropBox = el('div', 'nle-crop-box', this.box);
    new ResizeObserver(() => this.layout()).observe(canvas);
  }

  show(ctx: HandlesContext): void {
    const active = document.activeElement as HTMLElement | null;
    this.focusKey = active && this.root.contains(active) ? (active.dataset.handle ?? null) : null;
    this.ctx = ctx;
    this.root.hidden = !ctx.clip;
    if (!ctx.clip) return;
    this.shown = this.drawn();
    this.build(ctx);
    this.layout();
    // The handle a person was nudging keeps the keyboard.
    if (this.focusKey) (this.root.querySelector(`[data-handle="${this.focusKey}"]`) as HTMLElement | null)?.focus();
  }

  // The playhead moved: a keyed placement is framed where it is drawn now.
  follow(playheadUs: number): void {
    if (!this.ctx?.clip || this.dragging) return;
    this.ctx = { ...this.ctx, playheadUs };
    this.shown = this.drawn();
    this.layout();
  }

  private drawn(): Placement {
    const { clip, playheadUs } = this.ctx!;
    return placementAt(clip!, localTime(clip!, playheadUs ?? 0));
  }

  private build(ctx: HandlesContext): void {
    this.box.replaceChildren(this.cropBox);
    this.cropBox.replaceChildren();
    const t = (key: Parameters<typeof effectText>[0]) => effectText(key, ctx.language);
    this.handle(this.cropBox, 'move', 'nle-handle-move', t('handleMove'));
    this.handle(this.box, 'rotate', 'nle-handle-rotate', t('handleRotate'));
    for (const corner of ['nw', 'ne', 'se', 'sw']) {
      const h = this.handle(this.box, 'scale', `nle-handle-scale nle-handle-${corner}`, t('handleScale'));
      // One corner in the keyboard's order is enough.
      if (corner !== 'se') h.tabIndex = -1;
      else h.dataset.handle = 'scale';
    }
    for (const side of SIDES) this.handle(this.cropBox, side, `nle-handle-crop nle-handle-crop-${side}`, effectText('handleCrop', ctx.language, t(`crop${side[0].toUpperCase()}${side.slice(1)}` as never)));
  }

  private handle(parent: HTMLElement, kind: Handle, cls: string, label: string): HTMLElement {
    const h = el('div', `nle-handle ${cls}`, parent);
    h.tabIndex = 0;
    h.setAttribute('role', 'button');
    h.setAttribute('aria-label', label);
    if (kind !== 'scale') h.dataset.handle = kind;
    h.addEventListener('keydown', (e) => this.key(e, kind));
    h.addEventListener('pointerdown', (e) => this.drag(e, kind, h));
    return h;
  }

  // The frame's rectangle on the stage and its scale from sequence pixels.
  private frame(): { left: number; top: number; fit: number; seqW: number; seqH: number } | null {
    if (!this.ctx) return null;
    const seq = activeSequence(this.ctx.doc);
    const stage = this.root.getBoundingClientRect();
    const r = this.canvas.getBoundingClientRect();
    const fit = Math.min(r.width / seq.width, r.height / seq.height);
    if (!(fit > 0)) return null;
    return {
      left: r.left - stage.left + (r.width - seq.width * fit) / 2, top: r.top - stage.top + (r.height - seq.height * fit) / 2,
      fit, seqW: seq.width, seqH: seq.height,
    };
  }

  private mediaSize(): [number, number] {
    const ctx = this.ctx!;
    const seq = activeSequence(ctx.doc);
    const asset = ctx.doc.assets[ctx.clip!.assetId] ?? {};
    return [num(asset.width, seq.width), num(asset.height, seq.height)];
  }

  private layout(p: Placement | null = this.shown): void {
    const f = this.frame();
    if (!f || !p || !this.ctx?.clip) return;
    const [w, h] = this.mediaSize();
    const s = this.box.style;
    s.left = `${f.left + (f.seqW / 2 + p.positionX) * f.fit}px`;
    s.top = `${f.top + (f.seqH / 2 + p.positionY) * f.fit}px`;
    s.width = `${w * p.scale * f.fit}px`;
    s.height = `${h * p.scale * f.fit}px`;
    s.transform = `translate(-50%, -50%) rotate(${p.rotation}deg)`;
    const c = this.cropBox.style;
    c.left = `${p.crop.left * 100}%`;
    c.right = `${p.crop.right * 100}%`;
    c.top = `${p.crop.top * 100}%`;
    c.bottom = `${p.crop.bottom * 100}%`;
  }

  private commit(from: Placement, to: Placement): void {
    const ctx = this.ctx;
    if (!ctx?.clip) return;
    const clip = ctx.clip;
    const at = localTime(clip, ctx.playheadUs ?? 0);
    ctx.edit((d) => placementEdit(d, clip, at, from, to));
  }

  private key(e: KeyboardEvent, kind: Handle): void {
    if (!this.shown) return;
    const next = nudged(this.shown, kind, e.key, e.shiftKey);
    if (!next) return;
    // The arrows move this handle, not the playhead.
    e.preventDefault();
    e.stopPropagation();
    const from = this.shown;
    this.shown = next;
    this.layout(next);
    this.commit(from, next);
  }

  private drag(e: PointerEvent, kind: Handle, h: HTMLElement): void {
    const f = this.frame();
    const start = this.shown;
    if (!f || !start || e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    h.focus();
    h.setPointerCapture(e.pointerId);
    this.dragging = true;
    const [w, hgt] = this.mediaSize();
    const stage = this.root.getBoundingClientRect();
    // The clip's centre on the screen, for scaling and turning about it.
    const cx = stage.left + f.left + (f.seqW / 2 + start.positionX) * f.fit;
    const cy = stage.top + f.top + (f.seqH / 2 + start.positionY) * f.fit;
    const theta = (start.rotation * Math.PI) / 180;
    const at = (ev: PointerEvent): Placement => {
      const dx = (ev.clientX - e.clientX) / f.fit;
      const dy = (ev.clientY - e.clientY) / f.fit;
      if (kind === 'move') return { ...start, positionX: start.positionX + dx, positionY: start.positionY + dy };
      if (kind === 'scale') {
        const ratio = Math.hypot(ev.clientX - cx, ev.clientY - cy) / Math.max(1, Math.hypot(e.clientX - cx, e.clientY - cy));
        return { ...start, scale: Math.round(Math.min(20, Math.max(0.01, start.scale * ratio)) * 1000) / 1000 };
      }
      if (kind === 'rotate') {
        const turn = Math.atan2(ev.clientY - cy, ev.clientX - cx) - Math.atan2(e.clientY - cy, e.clientX - cx);
        return { ...start, rotation: Math.round(start.rotation + (turn * 180) / Math.PI) };
      }
      // Along the clip's own axes: a cropped side follows the pointer.
      const lx = (dx * Math.cos(theta) + dy * Math.sin(theta)) / (w * start.scale);
      const ly = (-dx * Math.sin(theta) + dy * Math.cos(theta)) / (hgt * start.scale);
      const by = { left: lx, right: -lx, top: ly, bottom: -ly }[kind];
      return cropSide(start, kind, start.crop[kind] + by);
    };
    let last = start;
    const move = (ev: PointerEvent) => this.layout((last = at(ev)));
    const end = () => {
      h.removeEventListener('pointermove', move);
      h.removeEventListener('pointerup', end);
      h.removeEventListener('pointercancel', end);
      this.dragging = false;
      this.shown = last;
      if (last !== start) this.commit(start, last);
    };
    h.addEventListener('pointermove', move);
    h.addEventListener('pointerup', end);
    h.addEventListener('pointercancel', end);
  }
}
