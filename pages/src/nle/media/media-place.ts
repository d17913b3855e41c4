// A media item put in at the playhead from the bin: it goes where the
// person is working and changes nothing already on the timeline. The
// selected clip's track takes it when it is free for the item's whole
// length (with no selection, the first track of its kind); otherwise it
// gets a new track of its own. No clip moves and none is cut.
import {
  activeSequence, allClips, findClip, frameRateOf, frameToUs, linkedIds, newTrack, placeAsset, sequenceTracks, usToFrame,
  type NleDocument, type TrackRecord,
} from '../document/document';

// Where a clip put in at `us` starts: the start of the frame on screen
// there, never a time between two frames (which no frame of the export
// begins at).
export function frameStartUs(doc: NleDocument, us: number): number {
  const rate = frameRateOf(doc);
  return frameToUs(usToFrame(Math.max(0, Math.round(us)), rate), rate);
}

export interface PlacedAtPlayhead {
  doc: NleDocument;
  // The item's picture clip (or its sound clip, for a sound); null when nothing was placed.
  clipId: string | null;
}

function freeOver(track: TrackRecord, start: number, end: number): boolean {
  if (track.locked === true) return false;
  return !track.clips.some((c) => c.timelineStartUs < end && start < c.timelineStartUs + c.durationUs);
}

// The tracks of the selected clip and of the clips linked to it.
function selectedTracks(doc: NleDocument, selectedClipId: string | null): string[] {
  if (!selectedClipId || !findClip(doc, selectedClipId)) return [];
  const ids = new Set(linkedIds(doc, selectedClipId));
  return allClips(doc).filter((e) => ids.has(e.clip.id)).map((e) => e.track.id);
}

export function placeAtPlayhead(
  doc: NleDocument, assetId: string, atUs: number, selectedClipId: string | null, random: () => number = Math.random,
): PlacedAtPlayhead {
  if (!doc.assets[assetId]) return { doc, clipId: null };
  const at = frameStartUs(doc, atUs);
  const preferred = selectedTracks(doc, selectedClipId);
  const before = new Set(allClips(doc).map((e) => e.clip.id));
  const choose = (d: NleDocument, kind: string, start: number | null, end: number | null): TrackRecord => {
    const tracks = sequenceTracks(d).filter((t) => t.kind === kind);
    const wanted = preferred.length > 0 ? tracks.find((t) => preferred.includes(t.id)) : tracks[0];
    if (wanted && start !== null && end !== null && freeOver(wanted, start, end)) return wanted;
    const made = newTrack(d, kind);
    // A new picture track goes on top, where its picture is seen; the
    // first track of the sequence is drawn last.
    if (kind !== 'audio') {
      const ids = activeSequence(d).trackIds;
      ids.splice(ids.indexOf(made.id), 1);
      ids.unshift(made.id);
    }
    return made;
  };
  const next = placeAsset(doc, assetId, at, random, choose);
  const added = allClips(next).filter((e) => !before.has(e.clip.id));
  const picture = added.find((e) => e.track.kind !== 'audio') ?? added[0];
  return { doc: next, clipId: picture?.clip.id ?? null };
}
