// The Tracking panel's drawing over the preview: while the panel is shown,
// the point a person is about to follow stands on the picture where the
// frame shows it, a press on the picture puts the point there, and a stored
// or just made series is drawn as the path its point took, with the place
// of the frame under the playhead marked. The clip's pixels are placed as
// the program draws the frame under the playhead (its placement, zoom,
// crop and background card), read from that frame's evaluation. While it
// is drawn, the drawing takes every press on the picture, so that neither
// the point nor the path ever hands a press to the placement handles
// beneath it and a press meant for the point never moves the clip.
import { activeSequence, type ClipRecord, type NleDocument } from '../document/document';
import { el } from '../dom';
import { FrameBurst } from '../preview/frame-burst';
import type { PictureMapping } from './picture-mapping';
import type { SeriesFrame } from './tracking-series';

export interface OverlayState {
  // The clip chosen in the panel; null draws nothing.
  clip: ClipRecord | null;
  // How the clip's pixels stand on the frame under the playhead; null when
  // the playhead is off the clip or the frame is not evaluated yet.
  mapping: PictureMapping | null;
  // Whether a press on the picture chooses the point.
  picking: boolean;
  // The point being chosen, in the asset's pixels; null when there is none
  // to draw.
  point: { x: number; y: number } | null;
  // The series of the clip's asset to draw.
  frames: SeriesFrame[] | null;
}

export interface OverlayHost {
  doc(): NleDocument;
  playheadUs(): number;
  shown(): boolean;
  state(): OverlayState;
  // A press on the picture while picking: the point in the asset's pixels,
  // or null when the press fell outside the clip's picture.
  pick(at: { x: number; y: number } | null): void;
}

type Point = [number, number];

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
    this.canvas.addEventListener('pointerdown', (e) => this.pressed(e));
    // The press's own mouse events stay here too.
    for (const kind of ['mousedown', 'click', 'dblclick'] as const) this.canvas.addEventListener(kind, (e) => e.stopPropagation());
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

  private pressed(e: PointerEvent): void {
    // Nothing under the drawing takes the press: not the handles, not the picture.
    e.preventDefault();
    e.stopPropagation();
    if (e.button !== 0) return;
    const doc = this.host.doc();
    const state = this.host.state();
    const f = this.frame(doc);
    if (!f || !state.clip || !state.picking) return;
    const r = this.canvas.getBoundingClientRect();
    const map = state.mapping;
    const at = map ? map.toAsset([(e.clientX - r.left) / f.fit, (e.clientY - r.top) / f.fit]) : null;
    this.host.pick(at && map!.shows(at) ? { x: at[0], y: at[1] } : null);
  }

  // Draws once; true when the overlay changed.
  private update(): boolean {
    const shown = this.host.shown();
    const doc = this.host.doc();
    const state = shown ? this.host.state() : null;
    const f = state?.clip ? this.frame(doc) : null;
    if (!state?.clip || !f || (!state.picking && !state.frames)) {
      const changed = !this.canvas.hidden;
      this.canvas.hidden = true;
      this.drawn = '';
      return changed;
    }
    const playhead = this.host.playheadUs();
    const map = state.mapping;
    const corners = map ? [map.toSequence([0, 0]), map.toSequence([map.width, map.height])] : null;
    const key = JSON.stringify([f, state.clip.id, corners, state.picking, state.point, state.frames?.length ?? 0, playhead, doc.revision]);
    if (key === this.drawn && !this.canvas.hidden) return false;
    this.drawn = key;
    this.canvas.hidden = false;
    this.canvas.classList.toggle('nle-tracking-overlay-picking', state.picking);
    const s = this.canvas.style;
    [s.left, s.top, s.width, s.height] = [`${f.left}px`, `${f.top}px`, `${f.width}px`, `${f.height}px`];
    const ratio = window.devicePixelRatio || 1;
    [this.canvas.width, this.canvas.height] = [Math.max(1, Math.round(f.width * ratio)), Math.max(1, Math.round(f.height * ratio))];
    const g = this.canvas.getContext('2d');
    if (!g) return true;
    g.setTransform(f.fit * ratio, 0, 0, f.fit * ratio, 0, 0);
    if (!map) return true;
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
