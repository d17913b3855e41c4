// Captions in the montage: a caption track whose clips show the cues of a
// caption document kept among the package's own media. The cues themselves
// live in that document; the timeline holds where it plays.
import { activeSequence, clone, randomId, sequenceEnd, sequenceTracks, track, type ClipRecord, type NleDocument, type Probe } from '../document/document';

export interface AdoptedCaptions {
  path: string;
  resourceUrl?: string;
  cueCount: number;
  durationUs: number;
  fingerprint: Probe;
}

export interface Cue {
  id: string;
  startUs: number;
  endUs: number;
  text: string;
  words?: unknown; // word timings, kept only while the cue's text and times stay as they were
}

// What the program refuses in a cue, told before asking it: times that are
// not whole non-negative microseconds with the start before the end, or a
// text that is blank or longer than 16 KiB.
export type CueProblem = 'cueTimesInvalid' | 'cueTextInvalid';
const TIME_LIMIT = 2 ** 53;
const TEXT_LIMIT = 16384;
export const NEW_CUE_US = 2_000_000;

export function cueProblem(cue: Cue): CueProblem | null {
  const whole = (v: number) => Number.isSafeInteger(v) && v >= 0;
  if (!whole(cue.startUs) || !whole(cue.endUs) || cue.startUs >= cue.endUs || cue.endUs >= TIME_LIMIT) return 'cueTimesInvalid';
  if (cue.text.trim() === '' || new TextEncoder().encode(cue.text).length > TEXT_LIMIT) return 'cueTextInvalid';
  return null;
}

const byStart = (a: Cue, b: Cue) => a.startUs - b.startUs || a.endUs - b.endUs;

// The cues with one changed; its word timings go, since they no longer fit.
export function changeCue(cues: Cue[], id: string, change: Partial<Pick<Cue, 'startUs' | 'endUs' | 'text'>>): Cue[] {
  return cues
    .map((c) => {
      if (c.id !== id) return c;
      const { words: _dropped, ...rest } = c;
      return { ...rest, ...change };
    })
    .sort(byStart);
}

export function removeCue(cues: Cue[], id: string): Cue[] {
  return cues.filter((c) => c.id !== id);
}

// A new cue two seconds long from `startUs`, under an id no other cue has.
export function addCue(cues: Cue[], startUs: number, text: string, random: () => number = Math.random): Cue[] {
  let id = randomId('cue', random);
  while (cues.some((c) => c.id === id)) id = randomId('cue', random);
  const start = Math.max(0, Math.round(startUs));
  return [...cues, { id, startUs: start, endUs: start + NEW_CUE_US, text }].sort(byStart);
}

// The caption document with these cues, every other member of it kept.
export function withCues(document: unknown, cues: Cue[]): Record<string, unknown> {
  const base = document && typeof document === 'object' && !Array.isArray(document) ? (document as Record<string, unknown>) : {};
  return {
    ...base,
    cues: cues.map(({ id, startUs, endUs, text, words }) =>
      words === undefined ? { id, startUs, endUs, text } : { id, startUs, endUs, text, words },
    ),
  };
}

// The montage after a caption asset's document was saved again as a new
// file: the asset points at it, and a clip that played the old document to
// its end plays the new one to its end too.
export function replaceCaptionDocument(doc: NleDocument, assetId: string, adopted: AdoptedCaptions): NleDocument {
  const old = doc.assets[assetId];
  if (!old || old.kind !== 'caption') return doc;
  const next = clone(doc);
  const asset = next.assets[assetId];
  const oldDuration = typeof asset.durationUs === 'number' ? asset.durationUs : 0;
  const duration = Math.round(adopted.durationUs);
  asset.location = { ...(asset.location as Record<string, unknown>), path: adopted.path };
  asset.fingerprint = {
    byteLength: adopted.fingerprint.byteLength,
    modifiedTimeMs: adopted.fingerprint.modifiedTimeMs,
    partialSha256: adopted.fingerprint.partialSha256,
  };
  asset.durationUs = duration;
  asset.name = adopted.path.split(/[\\/]/).pop() ?? asset.name;
  for (const t of sequenceTracks(next))
    for (const c of t.clips) {
      if (c.assetId !== assetId) continue;
      const end = c.sourceStartUs + c.sourceDurationUs;
      if (end >= oldDuration && duration !== end && duration > c.sourceStartUs) {
        c.sourceDurationUs = duration - c.sourceStartUs;
        c.durationUs = Math.max(1, Math.round(c.sourceDurationUs / (c.speed || 1)));
      }
    }
  const seq = activeSequence(next);
  seq.durationUs = sequenceEnd(next);
  return next;
}

// The montage without the clips of a caption asset (its last cue deleted).
export function dropCaptionAsset(doc: NleDocument, assetId: string): NleDocument {
  const next = clone(doc);
  for (const t of sequenceTracks(next)) t.clips = t.clips.filter((c) => c.assetId !== assetId);
  delete next.assets[assetId];
  activeSequence(next).durationUs = sequenceEnd(next);
  return next;
}

// Adds the caption document as an asset and plays it from the start of the
// timeline on a caption track of its own, with the caption effect switched on.
export function addCaptions(doc: NleDocument, adopted: AdoptedCaptions, random: () => number = Math.random): NleDocument {
  const duration = Math.round(adopted.durationUs);
  if (!(duration > 0)) return doc;
  const next = clone(doc);
  const assetId = randomId('captions', random);
  const name = adopted.path.split(/[\\/]/).pop() ?? 'Captions';
  next.assets[assetId] = {
    audioChannels: null,
    codec: null,
    durationUs: duration,
    fingerprint: {
      byteLength: adopted.fingerprint.byteLength,
      modifiedTimeMs: adopted.fingerprint.modifiedTimeMs,
      partialSha256: adopted.fingerprint.partialSha256,
    },
    frameRate: null,
    height: null,
    id: assetId,
    kind: 'caption',
    location: { ownership: 'owned', path: adopted.path },
    name,
    offline: false,
    revision: 0,
    sampleRate: null,
    variableFrameRate: false,
    width: null,
  };
  let n = 1;
  while (next.tracks[`caption-track-${n}`]) n++;
  const trackId = `caption-track-${n}`;
  const t = track(trackId, 'caption', `Captions ${n}`);
  const clip: ClipRecord = {
    id: randomId('clip', random),
    revision: 0,
    name,
    assetId,
    timelineStartUs: 0,
    durationUs: duration,
    sourceStartUs: 0,
    sourceDurationUs: duration,
    speed: 1,
    linkedGroupId: null,
    transform: { positionX: 0, positionY: 0, scaleX: 1, scaleY: 1, rotation: 0, anchorX: 0.5, anchorY: 0.5 },
    crop: { top: 0, right: 0, bottom: 0, left: 0 },
    opacity: 1,
    audio: { gainDb: 0, muted: false, pan: 0 },
    effects: [{ id: randomId('caption', random), kind: 'caption', enabled: true, parameters: {}, keyframes: [] }],
    transitionIn: null,
    transitionOut: null,
  };
  t.clips.push(clip);
  next.tracks[trackId] = t;
  activeSequence(next).trackIds.push(trackId);
  const seq = activeSequence(next);
  seq.durationUs = Math.max(seq.durationUs, duration);
  return next;
}

// The cues of a caption document, read leniently for the list: entries
// without integer times or text are left out, as readers of the document do
// not take them either.
export function cuesOf(document: unknown): Cue[] {
  const cues = document && typeof document === 'object' ? (document as { cues?: unknown }).cues : undefined;
  if (!Array.isArray(cues)) return [];
  const out: Cue[] = [];
  cues.forEach((c, i) => {
    if (!c || typeof c !== 'object') return;
    const { id, startUs, endUs, text, words } = c as Record<string, unknown>;
    if (!Number.isInteger(startUs) || !Number.isInteger(endUs) || typeof text !== 'string') return;
    const cue: Cue = { id: typeof id === 'string' && id ? id : `caption-${i}`, startUs: startUs as number, endUs: endUs as number, text };
    if (words !== undefined && words !== null) cue.words = words;
    out.push(cue);
  });
  return out;
}

// The caption clips of the montage (of the tracks `onTrack` takes), each
// with the path of its document.
export function captionClips(
  doc: NleDocument,
  onTrack: (track: ReturnType<typeof sequenceTracks>[number]) => boolean = () => true,
): { clip: ClipRecord; path: string }[] {
  const out: { clip: ClipRecord; path: string }[] = [];
  for (const t of sequenceTracks(doc)) {
    if (t.kind !== 'caption' || !onTrack(t)) continue;
    for (const c of t.clips) {
      const location = doc.assets[c.assetId]?.location as { path?: unknown } | undefined;
      if (typeof location?.path === 'string') out.push({ clip: c, path: location.path });
    }
  }
  return out;
}
