// The Tracking panel's drawing over the preview: while the panel is shown,
// the point a person is about to follow stands on the picture where the
// clip shows it, a press on the picture puts the point there, and a stored
// or just made series is drawn as the path its point took, with the place
// of the frame under the playhead marked. The picture's clip is placed as
// its transform says (position from the frame's centre, scale, turn), the
// same placement the preview's handles use.
import { activeSequence, type ClipRecord, type NleDocument } from '../document/document';
import { el } from '../dom';
import { FrameBurst } from '../preview/frame-burst';
import { placementOf } from '../preview/preview-handles';
import type { SeriesFrame } from './tracking-series';

export interface OverlayState {
  // The clip chosen in the panel; null draws nothing.
  clip: ClipRecord | null;
  // The asset's picture size, when known.
  size: { width: number; height: number };
  // The point being chosen, in the asset's pixels; null when the panel does
  // not follow a point.
  point: { x: number; y: number } | null;
  // The series of the clip's asset to draw.
  frames: SeriesFrame[] | null;
}

export interface OverlayHost {
  doc(): NleDocument;
  playheadUs(): number;
  shown(): boolean;
  state(): OverlayState;
  pick(x: number, y: number): void;
}

type Point = [number, number];

// Maps between the asset's pixels and the sequence's for one clip.
export function clipMapping(doc: NleDocument, clip: ClipRecord, size: { width: number; height: number }) {
  const seq = activeSequence(doc);
  const asset = doc.assets[clip.assetId] ?? {};
  const w = typeof asset.width === 'number' && asset.width > 0 ? asset.width : size.width || seq.width;
  const h = typeof asset.height === 'number' && asset.height > 0 ? asset.height : size.height || seq.height;
  const p = placementOf(clip);
  const theta = (p.rotation * Math.PI) / 180;
  const [cos, sin] = [Math.cos(theta), Math.sin(theta)];
  const cx = seq.width / 2 + p.positionX, cy = seq.height / 2 + p.positionY;
  const scale = p.scale || 1;
  return {
    toSequence([x, y]: Point): Point {
      const lx = (x - w / 2) * scale, ly = (y - h / 2) * scale;
      return [cx + lx * cos - ly * sin, cy + lx * sin + ly * cos];
    },
    toAsset([x, y]: Point): Point {
      const dx = x - cx, dy = y - cy;
      return [(dx * cos + dy * sin) / scale + w / 2, (-dx * sin + dy * cos) / scale + h / 2];
    },
    width: w,
    height: h,
  };
}

// The frame of the series nearest to an asset time.
export function frameNear(frames: SeriesFrame[], timeUs: number): SeriesFrame | null {
  let best: SeriesFrame | null = null;
  for (const f of frames) if (!best || Math.abs(f.timeUs - timeUs) < Math.abs(best.timeUs - timeUs)) best = f;
  return best;
}

// Drawn at display frames only from a refresh() until the drawing has stood
// still a moment: its owner refreshes it whenever the panel is shown or
// hidden, its state, the document or the playhead change, and the
// picture's size is watched here.
export class TrackingOverlay {
  private readonly canvas: HTMLCanvasElement;
  private readonly burst = new FrameBurst(() => this.update());
  private drawn = '';

  constructor(
    private readonly picture: HTMLCanvasElement,
    private readonly host: OverlayHost,
    title: string,
  ) {
    const stage = picture.parentElement ?? document.body;
    this.canvas = el('canvas', 'nle-tracking-overlay', stage);
    this.canvas.id = 'nle-tracking-overlay';
    this.canvas.setAttribute('aria-hidden', 'true');
    this.canvas.title = title;
    this.canvas.hidden = true;
    this.canvas.addEventListener('mousedown', (e) => this.pressed(e));
    new ResizeObserver(() => this.refresh()).observe(picture);
    this.refresh();
  }

  // What it draws may have changed.
  refresh(): void {
    this.burst.wake();
  }

  // The picture's frame on the stage: its rectangle and the scale from
  // sequence pixels, the sequence fitted into the canvas as the preview draws it.
  private frame(doc: NleDocument) {
    const seq = activeSequence(doc);
    const stage = (this.canvas.parentElement ?? document.body).getBoundingClientRect();
    const r = this.picture.getBoundingClientRect();
    const fit = Math.min(r.width / seq.width, r.height / seq.height);
    if (!(fit > 0)) return null;
    return {
      left: r.left - stage.left + (r.width - seq.width * fit) / 2,
      top: r.top - stage.top + (r.height - seq.height * fit) / 2,
      width: seq.width * fit,
      height: seq.height * fit,
      fit,
    };
  }

  private pressed(e: MouseEvent): void {
    if (e.button !== 0) return;
    const doc = this.host.doc();
    const state = this.host.state();
    const f = this.frame(doc);
    if (!f || !state.clip || !state.point) return;
    e.preventDefault();
    e.stopPropagation();
    const r = this.canvas.getBoundingClientRect();
    const map = clipMapping(doc, state.clip, state.size);
    const [x, y] = map.toAsset([(e.clientX - r.left) / f.fit, (e.clientY - r.top) / f.fit]);
    if (x < 0 || y < 0 || x >= map.width || y >= map.height) return;
    this.host.pick(x, y);
  }

  // Draws once; true when the overlay changed.
  private update(): boolean {
    const shown = this.host.shown();
    const doc = this.host.doc();
    const state = shown ? this.host.state() : null;
    const f = state?.clip ? this.frame(doc) : null;
    if (!state?.clip || !f || (!state.point && !state.frames)) {
      const changed = !this.canvas.hidden;
      this.canvas.hidden = true;
      this.drawn = '';
      return changed;
    }
    const playhead = this.host.playheadUs();
    const key = JSON.stringify([f, state.clip.id, state.clip.transform, state.point, state.frames?.length ?? 0, playhead, doc.revision]);
    if (key === this.drawn && !this.canvas.hidden) return false;
    this.drawn = key;
    this.canvas.hidden = false;
    // Only where the picture shows a point to press on does the overlay take the press.
    this.canvas.classList.toggle('nle-tracking-overlay-picking', !!state.point);
    const s = this.canvas.style;
    [s.left, s.top, s.width, s.height] = [`${f.left}px`, `${f.top}px`, `${f.width}px`, `${f.height}px`];
    const ratio = window.devicePixelRatio || 1;
    [this.canvas.width, this.canvas.height] = [Math.max(1, Math.round(f.width * ratio)), Math.max(1, Math.round(f.height * ratio))];
    const g = this.canvas.getContext('2d');
    if (!g) return true;
    g.setTransform(f.fit * ratio, 0, 0, f.fit * ratio, 0, 0);
    const map = clipMapping(doc, state.clip, state.size);
    const mark = getComputedStyle(this.canvas).getPropertyValue('--nle-tracking-mark').trim() || '#ff3b6b';
    const px = 1 / f.fit; // one screen pixel in sequence pixels
    g.lineWidth = 2 * px;
    g.strokeStyle = mark;
    g.fillStyle = mark;
    if (state.frames && state.frames.length > 0) this.drawSeries(g, state.frames, state.clip, playhead, map.toSequence, px);
    if (state.point) {
      const [x, y] = map.toSequence([state.point.x, state.point.y]);
      g.beginPath();
      g.arc(x, y, 10 * px, 0, Math.PI * 2);
      g.moveTo(x - 16 * px, y);
      g.lineTo(x + 16 * px, y);
      g.moveTo(x, y - 16 * px);
      g.lineTo(x, y + 16 * px);
      g.stroke();
    }
    return true;
  }

  private drawSeries(g: CanvasRenderingContext2D, frames: SeriesFrame[], clip: ClipRecord, playhead: number, at: (p: Point) => Point, px: number): void {
    const n = frames[0].points.length;
    // Each point's path over the whole series.
    g.globalAlpha = 0.85;
    for (let i = 0; i < n; i++) {
      g.beginPath();
      let open = false;
      for (const f of frames) {
        const p = f.points[i];
        if (!p || !Number.isFinite(p.x) || !Number.isFinite(p.y)) {
          open = false;
          continue;
        }
        const [x, y] = at([p.x, p.y]);
        if (open) g.lineTo(x, y);
        else g.moveTo(x, y);
        open = true;
      }
      g.stroke();
    }
    g.globalAlpha = 1;
    // The frame under the playhead, while the playhead is on the clip.
    if (playhead < clip.timelineStartUs || playhead >= clip.timelineStartUs + clip.durationUs) return;
    const assetUs = clip.sourceStartUs + (playhead - clip.timelineStartUs) * (clip.speed || 1);
    const now = frameNear(frames, assetUs);
    for (const p of now?.points ?? []) {
      if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) continue;
      const [x, y] = at([p.x, p.y]);
      g.beginPath();
      g.arc(x, y, 6 * px, 0, Math.PI * 2);
      g.fill();
    }
  }
}
