// Text overlays: a clip on an overlay track whose "custom" effect with the
// role "textOverlay" holds the text and its look. The clip plays an asset of
// its own kind "text", which names no file.
import { activeSequence, clone, freeTrackNumber, randomId, sequenceEnd, sequenceTracks, track, type Json, type NleDocument, type Obj } from '../document/document';
import { TEXT_OVERLAY } from '../effects/effects-catalogue';
import { frameStartUs } from '../media/media-place';

export const TEXT_DURATION_US = 3_000_000;

function textParameters(text: string): Obj {
  const out: Obj = { role: 'textOverlay' };
  for (const p of TEXT_OVERLAY.params) out[p.key] = p.default;
  out.text = text;
  return out;
}

// A text overlay at the start of the frame at `atUs`, on the first overlay track free there, else a
// new overlay track on top.
export function addTextOverlay(doc: NleDocument, atUs: number, text: string, random: () => number = Math.random): NleDocument {
  const next = clone(doc);
  const at = frameStartUs(doc, atUs);
  const end = at + TEXT_DURATION_US;
  let lane = sequenceTracks(next).find(
    (t) => t.kind === 'overlay' && !t.clips.some((c) => c.timelineStartUs < end && at < c.timelineStartUs + c.durationUs),
  );
  if (!lane) {
    const n = freeTrackNumber(next, 'overlay', 'Overlay');
    const id = `overlay-track-${n}`;
    next.tracks[id] = lane = track(id, 'overlay', `Overlay ${n}`);
    activeSequence(next).trackIds.unshift(id);
  }
  const seq = activeSequence(next);
  const assetId = randomId('text', random);
  next.assets[assetId] = {
    id: assetId, revision: 0, kind: 'text', name: text, durationUs: null, width: seq.width, height: seq.height, location: null, offline: false,
    // The document's assets all carry one; a text has no file to describe.
    fingerprint: { byteLength: 0, modifiedTimeMs: 0, partialSha256: '' },
  };
  lane.clips.push({
    id: randomId('clip', random), revision: 0, name: text, assetId,
    timelineStartUs: at, durationUs: TEXT_DURATION_US, sourceStartUs: 0, sourceDurationUs: TEXT_DURATION_US, speed: 1, linkedGroupId: null,
    transform: { positionX: 0, positionY: 0, scaleX: 1, scaleY: 1, rotation: 0, anchorX: 0.5, anchorY: 0.5 },
    crop: { top: 0, right: 0, bottom: 0, left: 0 },
    opacity: 1,
    audio: { gainDb: 0, muted: false, pan: 0 },
    effects: [
      { id: randomId('text-effect', random), revision: 0, kind: 'custom', enabled: true, parameters: textParameters(text), keyframes: [] } as Json,
    ],
    transitionIn: null,
    transitionOut: null,
  });
  lane.clips.sort((a, b) => a.timelineStartUs - b.timelineStartUs);
  seq.durationUs = sequenceEnd(next);
  return next;
}

// The clip's text overlay effect, if it has one.
export function textOverlayOf(clip: Obj): Obj | undefined {
  const list = Array.isArray(clip.effects) ? (clip.effects as Obj[]) : [];
  return list.find((e) => e.kind === 'custom' && (e.parameters as Obj | null)?.role === 'textOverlay');
}
