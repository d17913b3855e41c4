// Keyframes of an effect's parameters: one track per animated property, its
// keyframes at times of the clip's local time (0 is the clip's start on the
// timeline). The edits write the clip's whole effect list like every other
// effect edit; the value reader is the editor's view of what the renderer
// draws at one time.
import type { Json, NleDocument, Obj } from '../document/document';
import { changeEffect } from './effects-edit';
import { curveValueAt } from './keyframe-curve';

export const INTERPOLATIONS = ['linear', 'hold', 'bezier'] as const;
export type Interpolation = (typeof INTERPOLATIONS)[number];

export interface Keyframe extends Obj {
  timeUs: number;
  value: Json;
  interpolation: string;
}

type Track = { property: string; keyframes: Keyframe[] };

function tracksOf(effect: Obj): Track[] {
  return Array.isArray(effect.keyframes) ? (effect.keyframes as unknown as Track[]) : [];
}

// The first track of the property, as the export reads it.
export function keyframesOf(effect: Obj, property: string): Keyframe[] {
  const found = tracksOf(effect).find((t) => t.property === property);
  const list = found && Array.isArray(found.keyframes) ? found.keyframes : [];
  return [...list].sort((a, b) => a.timeUs - b.timeUs);
}

function trackFor(effect: Obj, property: string): Track {
  if (!Array.isArray(effect.keyframes)) effect.keyframes = [];
  const tracks = effect.keyframes as unknown as Track[];
  let found = tracks.find((t) => t.property === property);
  if (!found) tracks.push((found = { property, keyframes: [] }));
  if (!Array.isArray(found.keyframes)) found.keyframes = [];
  return found;
}

function settleTrack(effect: Obj, track: Track): void {
  track.keyframes.sort((a, b) => a.timeUs - b.timeUs);
  // A track with no keyframes leaves the stored value in charge.
  if (track.keyframes.length === 0) effect.keyframes = tracksOf(effect).filter((t) => t !== track) as unknown as Json[];
}

// Sets the value at `timeUs`: the keyframe there changes, or a new one is
// added with the interpolation of the keyframe before it (linear if none).
export function setKeyframe(
  doc: NleDocument, clipId: string, effectId: string, property: string, timeUs: number, value: Json, interpolation?: string,
): NleDocument {
  const at = Math.round(timeUs);
  return changeEffect(doc, clipId, effectId, (effect) => {
    const track = trackFor(effect, property);
    const same = track.keyframes.find((k) => k.timeUs === at);
    if (same) {
      same.value = value;
      if (interpolation) same.interpolation = interpolation;
    } else {
      const before = [...track.keyframes].filter((k) => k.timeUs < at).sort((a, b) => b.timeUs - a.timeUs)[0];
      track.keyframes.push({ timeUs: at, value, interpolation: interpolation ?? before?.interpolation ?? 'linear', easing: null });
    }
    settleTrack(effect, track);
  });
}

export function deleteKeyframe(doc: NleDocument, clipId: string, effectId: string, property: string, timeUs: number): NleDocument {
  return changeEffect(doc, clipId, effectId, (effect) => {
    const track = trackFor(effect, property);
    track.keyframes = track.keyframes.filter((k) => k.timeUs !== timeUs);
    settleTrack(effect, track);
  });
}

// Moves a keyframe within [0, limitUs]; refused onto another keyframe's time.
export function moveKeyframe(
  doc: NleDocument, clipId: string, effectId: string, property: string, fromUs: number, toUs: number, limitUs: number,
): NleDocument {
  const to = Math.max(0, Math.min(limitUs, Math.round(toUs)));
  if (to === fromUs) return doc;
  let refused = false;
  const next = changeEffect(doc, clipId, effectId, (effect) => {
    const track = trackFor(effect, property);
    const k = track.keyframes.find((x) => x.timeUs === fromUs);
    if (!k || track.keyframes.some((x) => x.timeUs === to)) refused = true;
    else k.timeUs = to;
    settleTrack(effect, track);
  });
  return refused ? doc : next;
}

export function setInterpolation(
  doc: NleDocument, clipId: string, effectId: string, property: string, timeUs: number, interpolation: string,
): NleDocument {
  return changeEffect(doc, clipId, effectId, (effect) => {
    const k = trackFor(effect, property).keyframes.find((x) => x.timeUs === timeUs);
    if (k) k.interpolation = interpolation;
  });
}

// The number the property has at local time `atUs`, on the curve the
// renderer draws (its handles, easing or smooth step between eased keys);
// `fallback` (the stored value) when it has no keyframes or a keyframe holds
// no number.
export function valueAt(effect: Obj, property: string, atUs: number, fallback: number): number {
  const list = keyframesOf(effect, property).filter((k) => typeof k.value === 'number' && Number.isFinite(k.value));
  const v = curveValueAt(list, atUs);
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}
