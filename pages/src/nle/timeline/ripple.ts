// Ripple delete of clips: the clips (with their linked partners) go, and
// what follows them on their own tracks moves back to close the gap; other
// tracks are left as they are.
import { activeSequence, clone, linkedIds, sequenceEnd, sequenceTracks, type NleDocument } from '../document/document';

export function rippleDeleteClips(doc: NleDocument, clipIds: string[]): NleDocument {
  const ids = new Set(clipIds.flatMap((id) => linkedIds(doc, id)));
  if (ids.size === 0) return doc;
  const next = clone(doc);
  for (const t of sequenceTracks(next)) {
    const gone = t.clips.filter((c) => ids.has(c.id)).sort((a, b) => b.timelineStartUs - a.timelineStartUs);
    if (gone.length === 0) continue;
    t.clips = t.clips.filter((c) => !ids.has(c.id));
    // Latest first, so each gap closes over what follows it only.
    for (const g of gone)
      for (const c of t.clips) if (c.timelineStartUs >= g.timelineStartUs + g.durationUs) c.timelineStartUs -= g.durationUs;
    t.clips.sort((a, b) => a.timelineStartUs - b.timelineStartUs);
  }
  activeSequence(next).durationUs = sequenceEnd(next);
  return next;
}
