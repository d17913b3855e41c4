// The clip's scale keyed from the inspector. Its keys live on the clip's
// transform effect, the one the export reads a clip's keyed placement from
// (made with the first key, its parameters empty so the clip's own
// transform stays in charge elsewhere), on both axes at once as the Scale
// field sets them; once keyed, a value typed into the field is a key at the
// playhead.
import { findClip, randomId, setClipFields, type Json, type NleDocument, type Obj } from '../document/document';
import { deleteKeyframe, keyframesOf, setKeyframe, valueAt } from './keyframes';

const AXES = ['scaleX', 'scaleY'] as const;

export function transformEffect(clip: Obj): Obj | undefined {
  return Array.isArray(clip.effects) ? (clip.effects as Obj[]).find((e) => e.kind === 'transform' && e.enabled !== false) : undefined;
}

// The keys' times of the clip's scale, in its local time.
export function scaleKeyTimes(clip: Obj): number[] {
  const effect = transformEffect(clip);
  return effect ? keyframesOf(effect, 'scaleX').map((k) => k.timeUs) : [];
}

// The scale at local time `atUs`: the keyed value, else `stored`.
export function scaleAt(clip: Obj, atUs: number, stored: number): number {
  const effect = transformEffect(clip);
  return effect ? valueAt(effect, 'scaleX', atUs, stored) : stored;
}

// Both axes keyed to `value` at local time `atUs`.
export function keyScale(doc: NleDocument, clipId: string, atUs: number, value: number, random: () => number = Math.random): NleDocument {
  const clip = findClip(doc, clipId)?.clip;
  if (!clip) return doc;
  let next = doc;
  let effect = transformEffect(clip);
  if (!effect) {
    effect = { id: randomId('transform-effect', random), revision: 0, kind: 'transform', enabled: true, parameters: {}, keyframes: [] };
    const list = Array.isArray(clip.effects) ? (clip.effects as Json[]) : [];
    next = setClipFields(next, clipId, { effects: [...list, effect as Json] });
  }
  for (const axis of AXES) next = setKeyframe(next, clipId, String(effect.id), axis, atUs, value);
  return next;
}

// The key at local time `atUs` taken off both axes.
export function unkeyScale(doc: NleDocument, clipId: string, atUs: number): NleDocument {
  const clip = findClip(doc, clipId)?.clip;
  const effect = clip ? transformEffect(clip) : undefined;
  if (!effect) return doc;
  let next = doc;
  for (const axis of AXES) next = deleteKeyframe(next, clipId, String(effect.id), axis, atUs);
  return next;
}
