// Edits of a clip's effect stack. Each is a pure function from one document
// to the next and writes the whole new list through `setClipFields`, the
// same clip-field edit the agent bridge's "setFields" command makes, so a
// person and an agent making one change get one document.
import { clone, findClip, randomId, setClipFields, type Json, type NleDocument, type Obj } from '../document/document';
import { defaultParameters } from './effects-catalogue';

export function effectList(doc: NleDocument, clipId: string): Obj[] {
  const clip = findClip(doc, clipId)?.clip;
  return clip && Array.isArray(clip.effects) ? (clip.effects as Obj[]) : [];
}

function withEffects(doc: NleDocument, clipId: string, change: (list: Obj[]) => Obj[] | null): NleDocument {
  if (!findClip(doc, clipId)) return doc;
  const next = change(clone(effectList(doc, clipId)));
  return next ? setClipFields(doc, clipId, { effects: next as Json[] }) : doc;
}

// A new effect at the end of the stack, with every default of its kind.
export function addEffect(doc: NleDocument, clipId: string, kind: string, random: () => number = Math.random): NleDocument {
  return withEffects(doc, clipId, (list) => [
    ...list,
    { id: randomId(`${kind}-effect`, random), revision: 0, kind, enabled: true, parameters: defaultParameters(kind), keyframes: [] },
  ]);
}

export function removeEffect(doc: NleDocument, clipId: string, effectId: string): NleDocument {
  return withEffects(doc, clipId, (list) => {
    const kept = list.filter((e) => e.id !== effectId);
    return kept.length === list.length ? null : kept;
  });
}

// Moves the effect `by` places up (negative) or down the stack; the first
// effect of a kind is the one the renderer uses, so order matters.
export function moveEffect(doc: NleDocument, clipId: string, effectId: string, by: number): NleDocument {
  return withEffects(doc, clipId, (list) => {
    const from = list.findIndex((e) => e.id === effectId);
    const to = from + by;
    if (from < 0 || to < 0 || to >= list.length || by === 0) return null;
    const [moved] = list.splice(from, 1);
    list.splice(to, 0, moved);
    return list;
  });
}

export function setEffectEnabled(doc: NleDocument, clipId: string, effectId: string, enabled: boolean): NleDocument {
  return changeEffect(doc, clipId, effectId, (e) => (e.enabled = enabled));
}

// Sets stored parameters of the effect; other parameters stay as they are.
export function setEffectParameters(doc: NleDocument, clipId: string, effectId: string, values: Obj): NleDocument {
  return changeEffect(doc, clipId, effectId, (e) => {
    const parameters = e.parameters && typeof e.parameters === 'object' && !Array.isArray(e.parameters) ? e.parameters : {};
    e.parameters = { ...parameters, ...values };
  });
}

// Parameters of the background that its gradient's value string repeats.
const GRADIENT_KEYS = new Set(['gradientStart', 'gradientEnd', 'gradientThird', 'gradientAngle', 'backgroundType']);

// Sets parameters as a person does in the inspector: a change of the
// background's gradient writes its value string again with it.
export function setEffectValues(doc: NleDocument, clipId: string, effectId: string, values: Obj): NleDocument {
  const effect = effectList(doc, clipId).find((e) => e.id === effectId);
  if (!effect) return doc;
  const parameters = (effect.parameters && typeof effect.parameters === 'object' && !Array.isArray(effect.parameters) ? effect.parameters : {}) as Obj;
  const next = { ...parameters, ...values };
  const all = { ...values };
  if (effect.kind === 'background' && Object.keys(values).some((k) => GRADIENT_KEYS.has(k)) && next.backgroundType === 'gradient')
    all.backgroundValue = gradientValue(next);
  return setEffectParameters(doc, clipId, effectId, all);
}

export function changeEffect(doc: NleDocument, clipId: string, effectId: string, change: (effect: Obj) => void): NleDocument {
  return withEffects(doc, clipId, (list) => {
    const effect = list.find((e) => e.id === effectId);
    if (!effect) return null;
    change(effect);
    return list;
  });
}

// The background's gradient as the renderer reads it first: its value names
// the angle and the stops, and a value left from an earlier gradient would
// win over the stops a person has just chosen.
export function gradientValue(parameters: Obj): string {
  const angle = typeof parameters.gradientAngle === 'number' ? parameters.gradientAngle : 135;
  const stops = [parameters.gradientStart ?? '#d8efe4', parameters.gradientEnd ?? '#b8c9ff'];
  if (typeof parameters.gradientThird === 'string') stops.push(parameters.gradientThird);
  return `gradient:${angle}:${stops.join(',')}`;
}

// A person matte: a custom effect whose role is "matte".
export function isPersonMatte(effect: Obj | null | undefined): boolean {
  return effect?.kind === 'custom' && (effect.parameters as Obj | null | undefined)?.role === 'matte';
}

// The clip cut out by a person matte: the mask video's luma becomes the
// clip's alpha, as the export draws it. A clip with a matte already takes
// the new mask in it, its feather, choke and inversion kept.
export function withPersonMatte(doc: NleDocument, clipId: string, maskAssetId: string, random: () => number = Math.random): NleDocument {
  return withEffects(doc, clipId, (list) => {
    const old = list.find(isPersonMatte);
    if (old) {
      old.parameters = { ...(old.parameters as Obj), maskAssetId };
      old.enabled = true;
      return list;
    }
    const parameters = { role: 'matte', version: 1, maskAssetId, feather: 0, choke: 0, invert: false };
    return [...list, { id: randomId('matte-effect', random), revision: 0, kind: 'custom', enabled: true, parameters, keyframes: [] }];
  });
}
