// Deleting clips, with or without closing their gaps: the clips (with their
// linked partners) go; a ripple delete moves what follows them on their own
// tracks back to close the gap, other tracks are left as they are. A
// transition between a clip that goes and one that stays goes from both.
import { activeSequence, clone, linkedIds, sequenceEnd, sequenceTracks, type NleDocument, type TrackRecord } from '../document/document';

// A transition between two clips that meet is the first one's
// "transitionOut" and the second one's "transitionIn": when either clip of
// such a pair goes, its neighbour's half goes with it, so no clip is left
// fading out or in towards a clip that is no longer there.
export function dropHalfTransitions(track: TrackRecord, ids: Set<string>): void {
  for (const g of track.clips) {
    if (!ids.has(g.id)) continue;
    const end = g.timelineStartUs + g.durationUs;
    for (const c of track.clips) {
      if (ids.has(c.id)) continue;
      if (c.timelineStartUs + c.durationUs === g.timelineStartUs && c.transitionOut && g.transitionIn) c.transitionOut = null;
      if (c.timelineStartUs === end && c.transitionIn && g.transitionOut) c.transitionIn = null;
    }
  }
}

function removed(doc: NleDocument, clipIds: string[], close: boolean): NleDocument {
  const ids = new Set(clipIds.flatMap((id) => linkedIds(doc, id)));
  if (ids.size === 0) return doc;
  const next = clone(doc);
  for (const t of sequenceTracks(next)) {
    const gone = t.clips.filter((c) => ids.has(c.id)).sort((a, b) => b.timelineStartUs - a.timelineStartUs);
    if (gone.length === 0) continue;
    dropHalfTransitions(t, ids);
    t.clips = t.clips.filter((c) => !ids.has(c.id));
    // Latest first, so each gap closes over what follows it only.
    if (close)
      for (const g of gone)
        for (const c of t.clips) if (c.timelineStartUs >= g.timelineStartUs + g.durationUs) c.timelineStartUs -= g.durationUs;
    t.clips.sort((a, b) => a.timelineStartUs - b.timelineStartUs);
  }
  activeSequence(next).durationUs = sequenceEnd(next);
  return next;
}

// Removes the clips (and their links), leaving their places empty.
export function deleteClips(doc: NleDocument, clipIds: string[]): NleDocument {
  return removed(doc, clipIds, false);
}

export function rippleDeleteClips(doc: NleDocument, clipIds: string[]): NleDocument {
  return removed(doc, clipIds, true);
}
