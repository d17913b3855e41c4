// The agent's commands for what the inspector and the track list edit:
// effects and their parameters, keyframes, the transition to the next clip,
// speed, track flags and text overlays. Each runs the very edit the page's
// controls run, so an agent and a person making the same changes get the
// same document.
import { findClip, type NleDocument, type Obj } from '../document/document';
import { EFFECTS } from '../effects/effects-catalogue';
import { addEffect, effectList, setEffectEnabled, setEffectValues } from '../effects/effects-edit';
import { AgentError } from './agent-errors';
import { keyAnimates } from '../effects/keyable';
import { INTERPOLATIONS, setKeyframe } from '../effects/keyframes';
import { addTextOverlay } from '../timeline/overlays';
import { TRACK_FLAGS, setTrackFlag, type TrackFlag } from '../timeline/tracks';
import { TRANSITION_KINDS, retimeClip, setTransitionBetween } from '../timeline/transitions';

const US = 86_400_000_000;

type Command = Record<string, unknown>;

function malformed(): never {
  throw new AgentError('INVALID_REQUEST');
}

function clipOf(doc: NleDocument, id: unknown): string {
  if (typeof id !== 'string' || !findClip(doc, id)) throw new AgentError('NOT_FOUND');
  return id;
}

function effectOf(doc: NleDocument, clipId: string, id: unknown): string {
  if (typeof id !== 'string' || !effectList(doc, clipId).some((e) => e.id === id)) throw new AgentError('NOT_FOUND');
  return id;
}

function timeOf(v: unknown): number {
  return typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= US ? v : malformed();
}

function objectOf(v: unknown): Obj {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : malformed();
}

function effectCommand(doc: NleDocument, k: Command): NleDocument {
  const clipId = clipOf(doc, k.clipId);
  if (k.type === 'addEffect') {
    if (!EFFECTS.some((e) => e.kind === k.kind)) malformed();
    return addEffect(doc, clipId, k.kind as string);
  }
  const effectId = effectOf(doc, clipId, k.effectId);
  if (k.type === 'setKeyframe') {
    if (typeof k.property !== 'string' || k.property === '' || typeof k.value !== 'number' || !Number.isFinite(k.value)) malformed();
    if (k.interpolation !== undefined && !INTERPOLATIONS.includes(k.interpolation as never)) malformed();
    // A key the export would not draw is refused, as the inspector offers none.
    const effect = effectList(doc, clipId).find((e) => e.id === effectId)!;
    if (!keyAnimates(effect, k.property)) throw new AgentError('COMMAND_REJECTED');
    return setKeyframe(doc, clipId, effectId, k.property, timeOf(k.timeUs), k.value, k.interpolation as string | undefined);
  }
  let next = doc;
  if (k.parameters !== undefined) next = setEffectValues(next, clipId, effectId, objectOf(k.parameters));
  if (k.enabled !== undefined) next = typeof k.enabled === 'boolean' ? setEffectEnabled(next, clipId, effectId, k.enabled) : malformed();
  return next;
}

// The document after one command of these kinds; null for a kind that is
// not one of them.
export function editCommand(doc: NleDocument, k: Command): NleDocument | null {
  switch (k.type) {
    case 'addEffect':
    case 'setEffect':
    case 'setKeyframe':
      return effectCommand(doc, k);
    case 'setTransition': {
      const kind = k.kind === null ? null : TRANSITION_KINDS.includes(k.kind as never) ? (k.kind as string) : malformed();
      const color = k.color === undefined ? undefined : typeof k.color === 'string' ? k.color : malformed();
      return setTransitionBetween(doc, clipOf(doc, k.clipId), kind, timeOf(k.durationUs), color);
    }
    case 'retime':
      if (typeof k.speed !== 'number' || !(k.speed >= 0.05 && k.speed <= 16)) malformed();
      return retimeClip(doc, clipOf(doc, k.clipId), k.speed);
    case 'setTrack': {
      if (typeof k.trackId !== 'string' || !doc.tracks[k.trackId]) throw new AgentError('NOT_FOUND');
      if (!TRACK_FLAGS.includes(k.flag as TrackFlag) || typeof k.value !== 'boolean') malformed();
      return setTrackFlag(doc, k.trackId, k.flag as TrackFlag, k.value);
    }
    case 'addText':
      if (typeof k.text !== 'string') malformed();
      return addTextOverlay(doc, timeOf(k.atUs), k.text);
    default:
      return null;
  }
}
