// A clip dragged onto another track: it goes there at the time it was
// dropped, its linked clips moving by the same amount on their own tracks.
// Only a track of the clip's own kind takes it (a picture does not become
// a sound), and nothing may end up covering another clip.
import { activeSequence, clone, findClip, linkedIds, moveClip, sequenceEnd, type NleDocument } from '../document/document';

export function moveClipToTrack(doc: NleDocument, clipId: string, trackId: string, newStartUs: number): NleDocument {
  const found = findClip(doc, clipId);
  if (!found) return doc;
  if (trackId === found.track.id) return moveClip(doc, clipId, newStartUs);
  const target = doc.tracks[trackId];
  if (!target || target.kind !== found.track.kind || !activeSequence(doc).trackIds.includes(trackId)) return doc;
  const delta = Math.max(0, Math.round(newStartUs)) - found.clip.timelineStartUs;
  const ids = new Set(linkedIds(doc, clipId));
  const next = clone(doc);
  const placed: { trackId: string; start: number; end: number; id: string }[] = [];
  for (const id of ids) {
    const at = findClip(next, id)!;
    const start = at.clip.timelineStartUs + delta;
    if (start < 0) return doc;
    placed.push({ trackId: id === clipId ? trackId : at.track.id, start, end: start + at.clip.durationUs, id });
  }
  for (const p of placed) {
    const clips = next.tracks[p.trackId].clips;
    if (clips.some((c) => !ids.has(c.id) && c.timelineStartUs < p.end && p.start < c.timelineStartUs + c.durationUs)) return doc;
  }
  const source = next.tracks[found.track.id];
  const clip = source.clips.find((c) => c.id === clipId)!;
  source.clips = source.clips.filter((c) => c.id !== clipId);
  next.tracks[trackId].clips.push(clip);
  for (const p of placed) {
    const t = next.tracks[p.trackId];
    t.clips.find((c) => c.id === p.id)!.timelineStartUs = p.start;
    t.clips.sort((a, b) => a.timelineStartUs - b.timelineStartUs);
  }
  activeSequence(next).durationUs = sequenceEnd(next);
  return next;
}

// The id of the track whose lane lies under `clientY`, if any.
export function laneAt(lanes: HTMLElement, clientY: number): string | undefined {
  for (const lane of Array.from(lanes.children) as HTMLElement[]) {
    const r = lane.getBoundingClientRect();
    if (clientY >= r.top && clientY < r.bottom) return lane.dataset.trackId;
  }
  return undefined;
}
