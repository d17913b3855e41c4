// Captions in the montage: a caption track whose clips show the cues of a
// caption document kept among the package's own media. The cues themselves
// live in that document; the timeline holds where it plays.
import { activeSequence, clone, randomId, sequenceTracks, track, type ClipRecord, type NleDocument, type Probe } from './document';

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
    const { id, startUs, endUs, text } = c as Record<string, unknown>;
    if (!Number.isInteger(startUs) || !Number.isInteger(endUs) || typeof text !== 'string') return;
    out.push({ id: typeof id === 'string' && id ? id : `caption-${i}`, startUs: startUs as number, endUs: endUs as number, text });
  });
  return out;
}

// The caption clips of the montage, each with the path of its document.
export function captionClips(doc: NleDocument): { clip: ClipRecord; path: string }[] {
  const out: { clip: ClipRecord; path: string }[] = [];
  for (const t of sequenceTracks(doc)) {
    if (t.kind !== 'caption') continue;
    for (const c of t.clips) {
      const location = doc.assets[c.assetId]?.location as { path?: unknown } | undefined;
      if (typeof location?.path === 'string') out.push({ clip: c, path: location.path });
    }
  }
  return out;
}
