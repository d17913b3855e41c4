// The timeline's "Cursor & clicks" lane of a recording: its name at its
// start, the zooms of the recording's clips as bands (from the zoom
// effect's scale keyframes: a rise above 1 to the return to 1) and the
// mouse clicks of its capture as ticks (from the telemetry the cursor and
// click effects name). The lane holds no clip of its own; it shows when
// things happen on the clips above it.
import { sequenceTracks, type ClipRecord, type NleDocument, type Obj, type TrackRecord } from '../document/document';
import { el, timecode } from '../dom';
import { shownName } from '../document/shown-names';
import type { Language } from '../texts';
import './telemetry-lane.css';

const t3 = (ru: string, uk: string, en: string) => ({ ru, uk, en });
const TEXTS = {
  zoom: t3('Зум ×{n}', 'Зум ×{n}', 'Zoom ×{n}'),
  click: t3('Щелчок', 'Клацання', 'Click'),
} as const;

export interface TelemetryLaneContext {
  doc: NleDocument;
  language: Language;
  fps: number;
  // A time's place on the lane, in pixels from the timeline's start.
  x(us: number): number;
  // The file an asset's media is read from, when the page may read it.
  resourceFor(assetId: string): string | null;
  // Called once telemetry read after the lane was drawn is there.
  loaded(): void;
}

export interface Span {
  startUs: number;
  endUs: number;
  scale: number;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// A rise to a zoom this short from a key at 1 (the import's ease into each
// automatic zoom) belongs to the zoom: the picture is already zooming.
const RAMP_US = 500_000;

// The zooms of one clip in timeline time: each run of the scale track's
// keyframes above 1 is one, from its rise (or the short ramp into it) to
// its return to 1, or to the clip's end.
export function zoomSpans(clip: ClipRecord): Span[] {
  const spans: Span[] = [];
  const effects = Array.isArray(clip.effects) ? (clip.effects as Obj[]) : [];
  const push = (from: number, to: number, scale: number) => {
    const a = Math.max(0, from), b = Math.min(clip.durationUs, to);
    if (b > a) spans.push({ startUs: clip.timelineStartUs + a, endUs: clip.timelineStartUs + b, scale });
  };
  for (const effect of effects) {
    if (effect?.kind !== 'zoom' || effect.enabled === false || !Array.isArray(effect.keyframes)) continue;
    const track = (effect.keyframes as Obj[]).find((k) => k?.property === 'scale');
    const keys = (Array.isArray(track?.keyframes) ? (track.keyframes as Obj[]) : [])
      .map((k) => ({ t: num(k.timeUs), v: num(k.value) }))
      .filter((k): k is { t: number; v: number } => k.t !== null && k.v !== null)
      .sort((a, b) => a.t - b.t);
    let run: { from: number; scale: number } | null = null;
    keys.forEach((k, i) => {
      const zoomed = k.v > 1.0001;
      if (zoomed && !run) {
        const before = keys[i - 1];
        run = { from: before && k.t - before.t <= RAMP_US ? before.t : k.t, scale: k.v };
      } else if (zoomed && run) run.scale = Math.max(run.scale, k.v);
      else if (!zoomed && run) {
        push(run.from, k.t, run.scale);
        run = null;
      }
    });
    const open = run as { from: number; scale: number } | null;
    if (open) push(open.from, clip.durationUs, open.scale);
  }
  return spans;
}

// The telemetry asset a clip's cursor, click or zoom effects name, else its asset's own.
export function telemetryOf(doc: NleDocument, clip: ClipRecord): string | null {
  const effects = Array.isArray(clip.effects) ? (clip.effects as Obj[]) : [];
  for (const e of effects) {
    const id = (e?.parameters as Obj | undefined)?.telemetryAssetId;
    if ((e?.kind === 'click' || e?.kind === 'cursor' || e?.kind === 'zoom') && typeof id === 'string' && doc.assets[id]) return id;
  }
  const own = doc.assets[clip.assetId]?.captureTelemetryAssetId;
  return typeof own === 'string' && doc.assets[own] ? own : null;
}

// The click times (µs of the capture) in a telemetry record; none for anything else.
export function clickTimes(telemetry: unknown): number[] {
  const clicks = (telemetry as { clicks?: unknown } | null)?.clicks;
  if (!Array.isArray(clicks)) return [];
  return clicks.map((c) => num((c as Obj | null)?.timeMs)).filter((t): t is number => t !== null).map((t) => Math.round(t * 1000));
}

// A capture time's place on the timeline through the clip that shows it; null outside the clip.
export function onTimeline(clip: ClipRecord, sourceUs: number): number | null {
  if (sourceUs < clip.sourceStartUs || sourceUs >= clip.sourceStartUs + clip.sourceDurationUs) return null;
  return clip.timelineStartUs + (sourceUs - clip.sourceStartUs) / (clip.speed || 1);
}

// Telemetry files read once each; the lane is drawn again when one arrives.
const read = new Map<string, number[] | 'reading'>();

function clicksOf(doc: NleDocument, assetId: string, ctx: TelemetryLaneContext): number[] {
  const kept = (doc.captureTelemetry as Obj | undefined)?.[assetId];
  if (kept) return clickTimes(kept);
  const url = ctx.resourceFor(assetId);
  if (!url) return [];
  const known = read.get(url);
  if (Array.isArray(known)) return known;
  if (known !== 'reading') {
    read.set(url, 'reading');
    void fetch(url)
      .then((r) => (r.ok ? r.json() : null))
      .then((json: unknown) => clickTimes(json), () => [])
      .then((times) => {
        read.set(url, times);
        if (times.length > 0) ctx.loaded();
      });
  }
  return [];
}

export function renderTelemetryLane(lane: HTMLElement, track: TrackRecord, ctx: TelemetryLaneContext): void {
  const { doc, language } = ctx;
  const name = shownName(track.name, language);
  const label = el('span', 'nle-lane-label', lane, name);
  label.setAttribute('aria-hidden', 'true');
  const clips = sequenceTracks(doc).filter((t) => t.kind === 'video').flatMap((t) => t.clips);
  for (const clip of clips) {
    for (const span of zoomSpans(clip)) {
      const band = el('span', 'nle-zoom-mark', lane);
      band.style.left = `${ctx.x(span.startUs)}px`;
      band.style.width = `${Math.max(2, ctx.x(span.endUs) - ctx.x(span.startUs))}px`;
      const what = TEXTS.zoom[language].replace('{n}', String(Math.round(span.scale * 100) / 100));
      band.title = `${what} · ${timecode(span.startUs, ctx.fps)} – ${timecode(span.endUs, ctx.fps)}`;
      if (ctx.x(span.endUs) - ctx.x(span.startUs) > 48) el('span', 'nle-zoom-mark-text', band, what);
    }
    const telemetry = telemetryOf(doc, clip);
    if (!telemetry) continue;
    for (const us of clicksOf(doc, telemetry, ctx)) {
      const at = onTimeline(clip, us);
      if (at === null) continue;
      const tick = el('span', 'nle-click-mark', lane);
      tick.style.left = `${ctx.x(at)}px`;
      tick.title = `${TEXTS.click[language]} · ${timecode(at, ctx.fps)}`;
    }
  }
}
