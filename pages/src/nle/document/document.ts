// The timeline document as the editor page holds it, and the edits on it.
// Every edit is a pure function from one document to the next; the session
// gives the result its revision and hands it to the native side. Times are
// integer microseconds throughout.

import { cutClipKeyframes } from '../effects/keyframe-curve';

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type Obj = { [key: string]: Json };

export interface FrameRate {
  numerator: number;
  denominator: number;
}

export interface ClipRecord extends Obj {
  id: string;
  assetId: string;
  timelineStartUs: number;
  durationUs: number;
  sourceStartUs: number;
  sourceDurationUs: number;
  speed: number;
  linkedGroupId: string | null;
}

export interface TrackRecord extends Obj {
  id: string;
  kind: string;
  name: string;
  clips: ClipRecord[];
}

export interface SequenceRecord extends Obj {
  id: string;
  width: number;
  height: number;
  durationUs: number;
  frameRate: Obj;
  trackIds: string[];
}

export interface NleDocument extends Obj {
  id: string;
  revision: number;
  activeSequenceId: string;
  assets: { [id: string]: Obj };
  sequences: { [id: string]: SequenceRecord };
  tracks: { [id: string]: TrackRecord };
}

export const COLLECTIONS = [
  ['sequence', 'sequences'],
  ['asset', 'assets'],
  ['track', 'tracks'],
] as const;

export interface Patch {
  kind: 'sequence' | 'asset' | 'track';
  id: string;
  after?: Json;
}

export function clone<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

export function randomId(prefix: string, random: () => number): string {
  let s = '';
  for (let i = 0; i < 12; i++) s += Math.floor(random() * 36).toString(36);
  return `${prefix}-${s}`;
}

export function track(id: string, kind: string, name: string): TrackRecord {
  return { id, revision: 0, kind, name, visible: true, locked: false, muted: false, solo: false, clips: [] };
}

// A new montage: one 1080p30 sequence with a video and an audio track.
export function blankDocument(name: string, random: () => number = Math.random, now = new Date()): NleDocument {
  const id = randomId('montage', random);
  const sequenceId = 'sequence-1';
  return {
    activeSequenceId: sequenceId,
    assets: {},
    createdAt: now.toISOString(),
    documentVersion: 1,
    format: 'vexlo-nle-project',
    id,
    name,
    revision: 0,
    sequences: {
      [sequenceId]: {
        background: '#000000',
        durationUs: 0,
        frameRate: { numerator: 30, denominator: 1 },
        height: 1080,
        id: sequenceId,
        name: 'Main sequence',
        revision: 0,
        trackIds: ['video-track-1', 'audio-track-1'],
        width: 1920,
      },
    },
    tracks: {
      'video-track-1': track('video-track-1', 'video', 'Video 1'),
      'audio-track-1': track('audio-track-1', 'audio', 'Audio 1'),
    },
    updatedAt: now.toISOString(),
  };
}

export function activeSequence(doc: NleDocument): SequenceRecord {
  return doc.sequences[doc.activeSequenceId];
}

export function sequenceTracks(doc: NleDocument): TrackRecord[] {
  return activeSequence(doc).trackIds.map((id) => doc.tracks[id]).filter((t): t is TrackRecord => !!t);
}

export function frameRateOf(doc: NleDocument): FrameRate {
  const rate = activeSequence(doc).frameRate;
  const numerator = typeof rate.numerator === 'number' && rate.numerator > 0 ? rate.numerator : 30;
  const denominator = typeof rate.denominator === 'number' && rate.denominator > 0 ? rate.denominator : 1;
  return { numerator, denominator };
}

// Frame n starts at floor(n * den * 1e6 / num) microseconds.
export function frameToUs(frame: number, rate: FrameRate): number {
  return Math.floor((frame * rate.denominator * 1_000_000) / rate.numerator);
}

export function usToFrame(us: number, rate: FrameRate): number {
  // A time inside a frame belongs to it; the small bias absorbs the floor above.
  return Math.floor(((us + 1) * rate.numerator) / (rate.denominator * 1_000_000));
}

export function sequenceEnd(doc: NleDocument): number {
  let end = 0;
  for (const t of sequenceTracks(doc)) for (const c of t.clips) end = Math.max(end, c.timelineStartUs + c.durationUs);
  return end;
}

// The sequence's length as the export writes it: its stored length (else
// where its last clip ends) in whole frames, a frame begun counted whole.
export function exportedLength(doc: NleDocument): number {
  const stored = activeSequence(doc).durationUs;
  const us = typeof stored === 'number' && stored > 0 ? stored : sequenceEnd(doc);
  if (!(us > 0)) return 0;
  const { numerator, denominator } = frameRateOf(doc);
  const frames = Math.max(1, Math.ceil(((2 * us - 1) * numerator) / (2_000_000 * denominator)));
  return Math.ceil((frames * denominator * 1_000_000) / numerator);
}

export function allClips(doc: NleDocument): { track: TrackRecord; clip: ClipRecord }[] {
  const out: { track: TrackRecord; clip: ClipRecord }[] = [];
  for (const t of sequenceTracks(doc)) for (const c of t.clips) out.push({ track: t, clip: c });
  return out;
}

export function findClip(doc: NleDocument, clipId: string): { track: TrackRecord; clip: ClipRecord } | undefined {
  return allClips(doc).find((e) => e.clip.id === clipId);
}

// The clip and every clip linked to it (a recording's picture and sound).
export function linkedIds(doc: NleDocument, clipId: string): string[] {
  const found = findClip(doc, clipId);
  if (!found) return [];
  const group = found.clip.linkedGroupId;
  if (!group) return [clipId];
  return allClips(doc)
    .filter((e) => e.clip.linkedGroupId === group)
    .map((e) => e.clip.id);
}

// Keeps the sequence as long as its material and the tracks' clips in order.
function settle(doc: NleDocument): NleDocument {
  for (const t of sequenceTracks(doc)) t.clips.sort((a, b) => a.timelineStartUs - b.timelineStartUs);
  activeSequence(doc).durationUs = sequenceEnd(doc);
  return doc;
}

function overlaps(t: TrackRecord, start: number, end: number, ignore: Set<string>): boolean {
  return t.clips.some((c) => !ignore.has(c.id) && c.timelineStartUs < end && start < c.timelineStartUs + c.durationUs);
}

export function sourceDuration(durationUs: number, speed: number): number {
  return Math.round(durationUs * speed);
}

// ---- media -------------------------------------------------------------------------

// What `nle_probe_asset` tells of a file.
export interface Probe {
  path: string;
  byteLength: number;
  modifiedTimeMs: number;
  partialSha256: string;
  offline: boolean;
  kind: string;
  durationUs: number | null;
  width?: number | null;
  height?: number | null;
  frameRate: FrameRate | null;
  codec: string | null;
  variableFrameRate: boolean;
  audioChannels?: number | null;
  sampleRate?: number | null;
}

export const STILL_DURATION_US = 5_000_000;

// Whether the probe found media the editor can show or play: a file that
// is there but that the probe could read no stream from (random bytes under
// a video's name) would otherwise become a still-long placeholder clip.
export function probeReadable(probe: Probe): boolean {
  if (probe.offline) return false;
  const sized = (probe.width ?? 0) > 0 && (probe.height ?? 0) > 0;
  if (probe.kind === 'image') return sized;
  if (!((probe.durationUs ?? 0) > 0)) return false;
  // The probe names a codec for a picture stream only: a sound file has none.
  return probe.kind === 'audio' ? (probe.audioChannels ?? 0) > 0 : sized && Boolean(probe.codec);
}

function baseName(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? path;
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function addAsset(
  doc: NleDocument,
  probe: Probe,
  random: () => number = Math.random,
  id?: string,
): { doc: NleDocument; assetId: string } {
  const next = clone(doc);
  const assetId = id ?? randomId(probe.kind === 'image' ? 'image' : probe.kind === 'audio' ? 'audio' : 'video', random);
  next.assets[assetId] = {
    audioChannels: probe.audioChannels ?? null,
    codec: probe.codec,
    durationUs: probe.durationUs,
    fingerprint: { byteLength: probe.byteLength, modifiedTimeMs: probe.modifiedTimeMs, partialSha256: probe.partialSha256 },
    frameRate: probe.frameRate ? { numerator: probe.frameRate.numerator, denominator: probe.frameRate.denominator } : null,
    height: probe.height ?? null,
    id: assetId,
    kind: probe.kind,
    location: { ownership: 'external', path: probe.path },
    name: baseName(probe.path),
    offline: probe.offline,
    revision: 0,
    sampleRate: probe.sampleRate ?? null,
    variableFrameRate: probe.variableFrameRate,
    width: probe.width ?? null,
  };
  return { doc: next, assetId };
}

function newClip(id: string, asset: Obj, start: number, duration: number, link: string | null, scale: number): ClipRecord {
  return {
    id,
    revision: 0,
    name: typeof asset.name === 'string' ? asset.name : id,
    assetId: String(asset.id),
    timelineStartUs: start,
    durationUs: duration,
    sourceStartUs: 0,
    sourceDurationUs: duration,
    speed: 1,
    linkedGroupId: link,
    transform: { positionX: 0, positionY: 0, scaleX: scale, scaleY: scale, rotation: 0, anchorX: 0.5, anchorY: 0.5 },
    crop: { top: 0, right: 0, bottom: 0, left: 0 },
    opacity: 1,
    audio: { gainDb: 0, muted: false, pan: 0 },
    effects: [],
    transitionIn: null,
    transitionOut: null,
  };
}

// Puts the asset on a new video track above all others at `atUs`, its
// picture fitted into the frame.
export function overlayAsset(doc: NleDocument, assetId: string, atUs: number, random: () => number = Math.random): NleDocument {
  const next = clone(doc);
  const asset = next.assets[assetId];
  if (!asset) return doc;
  const n = freeTrackNumber(next, 'video', 'Video');
  const id = `video-track-${n}`;
  next.tracks[id] = track(id, 'video', `Video ${n}`);
  // The first track of the sequence is drawn last, on top.
  activeSequence(next).trackIds.unshift(id);
  const seq = activeSequence(next);
  const w = typeof asset.width === 'number' && asset.width > 0 ? asset.width : seq.width;
  const h = typeof asset.height === 'number' && asset.height > 0 ? asset.height : seq.height;
  const scale = Math.min(seq.width / w, seq.height / h);
  next.tracks[id].clips.push(newClip(randomId('clip', random), asset, Math.max(0, Math.round(atUs)), assetDurationUs(asset), null, scale));
  return settle(next);
}

function trackOfKind(doc: NleDocument, kind: string): TrackRecord {
  return sequenceTracks(doc).find((t) => t.kind === kind) ?? newTrack(doc, kind);
}

// How long the asset lasts on the timeline: its media, or a still's default.
export function assetDurationUs(asset: Obj): number {
  return typeof asset.durationUs === 'number' && asset.durationUs > 0 ? asset.durationUs : STILL_DURATION_US;
}

// Puts the asset at the end of its track(s); a video with sound gets a linked
// sound clip beside it. The picture is fitted into the frame.
export function appendAsset(doc: NleDocument, assetId: string, random: () => number = Math.random): NleDocument {
  return placeAsset(doc, assetId, null, random);
}

// Opens a gap of the asset's length at `atUs` on every track (clips under
// that time are cut there) and puts the asset into it, so that what follows
// keeps its sync.
export function insertAsset(doc: NleDocument, assetId: string, atUs: number, random: () => number = Math.random): NleDocument {
  const asset = doc.assets[assetId];
  if (!asset) return doc;
  const at = Math.max(0, Math.round(atUs));
  const length = assetDurationUs(asset);
  const opened = clone(splitAt(doc, at, undefined, random));
  for (const t of sequenceTracks(opened)) for (const c of t.clips) if (c.timelineStartUs >= at) c.timelineStartUs += length;
  return placeAsset(opened, assetId, at, random);
}

// Puts the asset at zero on tracks of its own, below the others: another
// recording of the same moment, to be lined up with the first.
export function stackAsset(doc: NleDocument, assetId: string, random: () => number = Math.random): NleDocument {
  return placeAsset(doc, assetId, 0, random, true);
}

// Moves every clip of the sequence later by `byUs`.
export function shiftAll(doc: NleDocument, byUs: number): NleDocument {
  if (byUs === 0) return doc;
  const next = clone(doc);
  for (const t of sequenceTracks(next)) for (const c of t.clips) c.timelineStartUs += byUs;
  return settle(next);
}

// The first number free both as a track's id and as its name: a document
// made elsewhere may name its tracks "Video 1" under other ids.
export function freeTrackNumber(doc: NleDocument, kind: string, label: string): number {
  const names = new Set(Object.values(doc.tracks).map((t) => t.name));
  let n = 1;
  while (doc.tracks[`${kind}-track-${n}`] || names.has(`${label} ${n}`)) n++;
  return n;
}

export function newTrack(doc: NleDocument, kind: string): TrackRecord {
  const label = kind === 'audio' ? 'Audio' : 'Video';
  const n = freeTrackNumber(doc, kind, label);
  const id = `${kind}-track-${n}`;
  doc.tracks[id] = track(id, kind, `${label} ${n}`);
  activeSequence(doc).trackIds.push(id);
  return doc.tracks[id];
}

const STILL_SHARE = 0.5;

// Picks the track of `kind` that takes the asset's clip over `startUs`..`endUs`
// (null when the asset goes after the end), creating one when needed.
export type TrackChooser = (doc: NleDocument, kind: string, startUs: number | null, endUs: number | null) => TrackRecord;

export function placeAsset(
  doc: NleDocument, assetId: string, at: number | null, random: () => number, fresh: boolean | TrackChooser = false,
): NleDocument {
  const next = clone(doc);
  const asset = next.assets[assetId];
  if (!asset) return doc;
  const kind = asset.kind === 'audio' ? 'audio' : 'video';
  const duration = assetDurationUs(asset);
  const withSound = kind === 'video' && asset.kind === 'video' && typeof asset.audioChannels === 'number' && asset.audioChannels > 0;
  const chosen = typeof fresh === 'function' ? fresh : fresh ? newTrack : trackOfKind;
  const trackFor = (d: NleDocument, k: string) => chosen(d, k, at, at === null ? null : at + duration);
  const tracks = [trackFor(next, kind)];
  if (withSound) tracks.push(trackFor(next, 'audio'));
  const start =
    at ?? Math.max(0, ...tracks.map((t) => t.clips.reduce((end, c) => Math.max(end, c.timelineStartUs + c.durationUs), 0)));
  const link = withSound ? randomId('link', random) : null;
  const seq = activeSequence(next);
  const w = typeof asset.width === 'number' && asset.width > 0 ? asset.width : seq.width;
  const h = typeof asset.height === 'number' && asset.height > 0 ? asset.height : seq.height;
  const fit = Math.min(seq.width / w, seq.height / h);
  // A picture is put in at no more than half the frame and never above its
  // own size: a screenshot or a logo is placed over something, not as a
  // backdrop that hides everything under it.
  const scale = asset.kind === 'image' ? Math.min(1, fit * STILL_SHARE) : fit;
  for (const t of tracks) t.clips.push(newClip(randomId('clip', random), asset, start, duration, link, scale));
  return settle(next);
}

export function sourceLimit(doc: NleDocument, clip: ClipRecord): number {
  const d = doc.assets[clip.assetId]?.durationUs;
  return typeof d === 'number' && d > 0 ? d : Number.MAX_SAFE_INTEGER;
}

// ---- timeline edits -------------------------------------------------------------------

// Moves the clip and its linked clips by the same amount; refused (the same
// document back) when a clip would start before zero or cover another.
export function moveClip(doc: NleDocument, clipId: string, newStartUs: number): NleDocument {
  const found = findClip(doc, clipId);
  if (!found) return doc;
  const delta = Math.round(newStartUs) - found.clip.timelineStartUs;
  if (delta === 0) return doc;
  const ids = new Set(linkedIds(doc, clipId));
  const next = clone(doc);
  for (const t of sequenceTracks(next))
    for (const c of t.clips) {
      if (!ids.has(c.id)) continue;
      const start = c.timelineStartUs + delta;
      if (start < 0 || overlaps(t, start, start + c.durationUs, ids)) return doc;
      c.timelineStartUs = start;
    }
  return settle(next);
}

// Moves one edge of the clip (and of its linked clips) to `atUs`, within the
// source media and the neighbours, keeping at least one frame.
export function trimClip(doc: NleDocument, clipId: string, edge: 'start' | 'end', atUs: number): NleDocument {
  const found = findClip(doc, clipId);
  if (!found) return doc;
  const minimum = frameToUs(1, frameRateOf(doc));
  const ids = new Set(linkedIds(doc, clipId));
  const next = clone(doc);
  const target = Math.round(atUs);
  const delta = edge === 'start' ? target - found.clip.timelineStartUs : target - (found.clip.timelineStartUs + found.clip.durationUs);
  if (delta === 0) return doc;
  for (const t of sequenceTracks(next))
    for (const c of t.clips) {
      if (!ids.has(c.id)) continue;
      const limit = sourceLimit(next, c);
      if (edge === 'start') {
        const start = c.timelineStartUs + delta;
        const duration = c.durationUs - delta;
        const sourceStart = c.sourceStartUs + Math.round(delta * c.speed);
        if (start < 0 || duration < minimum || sourceStart < 0) return doc;
        if (overlaps(t, start, start + duration, ids)) return doc;
        shiftKeyframes(c, -delta);
        c.timelineStartUs = start;
        c.durationUs = duration;
        c.sourceStartUs = sourceStart;
      } else {
        const duration = c.durationUs + delta;
        if (duration < minimum) return doc;
        if (c.sourceStartUs + sourceDuration(duration, c.speed) > limit) return doc;
        if (overlaps(t, c.timelineStartUs, c.timelineStartUs + duration, ids)) return doc;
        c.durationUs = duration;
      }
      c.sourceDurationUs = sourceDuration(c.durationUs, c.speed);
      dropKeyframesOutside(c);
      fitTransitions(c);
    }
  return settle(next);
}

type EffectJson = { keyframes?: { keyframes?: { timeUs: number }[] }[] };

function effectsOf(c: ClipRecord): EffectJson[] {
  return Array.isArray(c.effects) ? (c.effects as unknown as EffectJson[]) : [];
}

export function shiftKeyframes(c: ClipRecord, by: number): void {
  for (const e of effectsOf(c))
    for (const track of e.keyframes ?? []) for (const k of track.keyframes ?? []) k.timeUs += by;
}

export function dropKeyframesOutside(c: ClipRecord): void {
  for (const e of effectsOf(c))
    for (const track of e.keyframes ?? [])
      if (track.keyframes) track.keyframes = track.keyframes.filter((k) => k.timeUs >= 0 && k.timeUs <= c.durationUs);
}

export function fitTransitions(c: ClipRecord): void {
  for (const key of ['transitionIn', 'transitionOut'] as const) {
    const tr = c[key] as Obj | null | undefined;
    if (tr && typeof tr.durationUs === 'number' && tr.durationUs > c.durationUs) c[key] = null;
  }
}

// Splits every clip under `atUs` (only those of `clipIds` and their links
// when given) in two. A cut within one frame of a clip's edge does nothing.
export function splitAt(doc: NleDocument, atUs: number, clipIds?: string[], random: () => number = Math.random): NleDocument {
  const at = Math.round(atUs);
  const minimum = frameToUs(1, frameRateOf(doc));
  const only = clipIds && clipIds.length > 0 ? new Set(clipIds.flatMap((id) => linkedIds(doc, id))) : null;
  const next = clone(doc);
  const groups = new Map<string, string>();
  let changed = false;
  for (const t of sequenceTracks(next)) {
    const out: ClipRecord[] = [];
    for (const c of t.clips) {
      const offset = at - c.timelineStartUs;
      if ((only && !only.has(c.id)) || offset < minimum || c.durationUs - offset < minimum) {
        out.push(c);
        continue;
      }
      const second = clone(c);
      second.id = randomId('clip', random);
      second.timelineStartUs = at;
      second.durationUs = c.durationUs - offset;
      second.sourceStartUs = c.sourceStartUs + Math.round(offset * c.speed);
      second.sourceDurationUs = sourceDuration(second.durationUs, c.speed);
      second.transitionIn = null;
      if (c.linkedGroupId) {
        let g = groups.get(c.linkedGroupId);
        if (!g) groups.set(c.linkedGroupId, (g = randomId('link', random)));
        second.linkedGroupId = g;
      }
      cutClipKeyframes(c.effects, second.effects, offset, `key-${second.id}`);
      shiftKeyframes(second, -offset);
      dropKeyframesOutside(second);
      c.durationUs = offset;
      c.sourceDurationUs = sourceDuration(offset, c.speed);
      c.transitionOut = null;
      dropKeyframesOutside(c);
      fitTransitions(c);
      fitTransitions(second);
      out.push(c, second);
      changed = true;
    }
    t.clips = out;
  }
  return changed ? settle(next) : doc;
}


// Takes [inUs, outUs) out of every track and closes the gap.
export function rippleDeleteRange(doc: NleDocument, inUs: number, outUs: number, random: () => number = Math.random): NleDocument {
  const a = Math.max(0, Math.round(Math.min(inUs, outUs)));
  const b = Math.round(Math.max(inUs, outUs));
  if (b <= a) return doc;
  const cut = splitAt(splitAt(doc, a, undefined, random), b, undefined, random);
  const next = clone(cut);
  const length = b - a;
  for (const t of sequenceTracks(next)) {
    t.clips = t.clips.filter((c) => !(c.timelineStartUs >= a && c.timelineStartUs + c.durationUs <= b));
    for (const c of t.clips) if (c.timelineStartUs >= b) c.timelineStartUs -= length;
  }
  const result = settle(next);
  return JSON.stringify(result) === JSON.stringify(doc) ? doc : result;
}

// Sets clip fields (the inspector's settings) on one clip; nested objects are
// merged one level deep.
export function setClipFields(doc: NleDocument, clipId: string, fields: Obj): NleDocument {
  if (!findClip(doc, clipId)) return doc;
  const next = clone(doc);
  const clip = findClip(next, clipId)!.clip;
  for (const [key, value] of Object.entries(fields)) {
    const old = clip[key];
    if (old && typeof old === 'object' && !Array.isArray(old) && value && typeof value === 'object' && !Array.isArray(value))
      clip[key] = { ...old, ...value };
    else clip[key] = value;
  }
  if (typeof clip.speed === 'number' && clip.speed > 0) {
    const limit = sourceLimit(next, clip);
    clip.sourceDurationUs = sourceDuration(clip.durationUs, clip.speed);
    if (clip.sourceStartUs + clip.sourceDurationUs > limit) return doc;
  }
  return settle(next);
}

// ---- snapping ------------------------------------------------------------------------

// The edit points a dragged edge may snap to: clip edges (other than the
// dragged clips'), the playhead and zero.
export function snapPoints(doc: NleDocument, ignore: Set<string>, playheadUs: number): number[] {
  const points = new Set<number>([0, playheadUs]);
  for (const { clip } of allClips(doc)) {
    if (ignore.has(clip.id)) continue;
    points.add(clip.timelineStartUs);
    points.add(clip.timelineStartUs + clip.durationUs);
  }
  return [...points].sort((a, b) => a - b);
}

// The nearest point within `thresholdUs`, or the time itself.
export function snap(timeUs: number, points: number[], thresholdUs: number): number {
  let best = timeUs;
  let bestDistance = thresholdUs + 1;
  for (const p of points) {
    const d = Math.abs(p - timeUs);
    if (d <= thresholdUs && d < bestDistance) {
      best = p;
      bestDistance = d;
    }
  }
  return best;
}
