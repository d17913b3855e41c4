// Tracks of the active sequence as a person adds, removes and switches
// them: a video or overlay track goes on top (the first track is drawn
// last), an audio track at the bottom; mute, solo, lock and hide are the
// track's own flags.
import { activeSequence, clone, freeTrackNumber, sequenceTracks, track, type NleDocument } from '../document/document';

export const TRACK_KINDS = ['video', 'overlay', 'audio'] as const;
export type TrackKind = (typeof TRACK_KINDS)[number];
export const TRACK_FLAGS = ['muted', 'solo', 'locked', 'visible'] as const;
export type TrackFlag = (typeof TRACK_FLAGS)[number];

const NAMES: Record<TrackKind, string> = { video: 'Video', overlay: 'Overlay', audio: 'Audio' };

export function addTrack(doc: NleDocument, kind: TrackKind): NleDocument {
  const next = clone(doc);
  const n = freeTrackNumber(next, kind, NAMES[kind]);
  const id = `${kind}-track-${n}`;
  next.tracks[id] = track(id, kind, `${NAMES[kind]} ${n}`);
  const ids = activeSequence(next).trackIds;
  if (kind === 'audio') ids.push(id);
  else ids.unshift(id);
  return next;
}

// Removes the track with its clips; the sequence keeps at least one track.
export function removeTrack(doc: NleDocument, trackId: string): NleDocument {
  const seq = activeSequence(doc);
  if (!seq.trackIds.includes(trackId) || seq.trackIds.length <= 1) return doc;
  const next = clone(doc);
  const s = activeSequence(next);
  s.trackIds = s.trackIds.filter((id) => id !== trackId);
  delete next.tracks[trackId];
  s.durationUs = sequenceTracks(next).reduce((end, t) => t.clips.reduce((e, c) => Math.max(e, c.timelineStartUs + c.durationUs), end), 0);
  return next;
}

export function setTrackFlag(doc: NleDocument, trackId: string, flag: TrackFlag, value: boolean): NleDocument {
  if (!doc.tracks[trackId] || doc.tracks[trackId][flag] === value) return doc;
  const next = clone(doc);
  next.tracks[trackId][flag] = value;
  return next;
}

export function trackLocked(doc: NleDocument, trackId: string): boolean {
  return doc.tracks[trackId]?.locked === true;
}

// The edit's result unless it changed a clip of a track that was locked
// before it (locking and unlocking are the track's own edits).
export function respectLocks(before: NleDocument, after: NleDocument): NleDocument {
  for (const [id, t] of Object.entries(before.tracks)) {
    if (t.locked !== true) continue;
    const now = after.tracks[id];
    if (!now || JSON.stringify(now.clips) !== JSON.stringify(t.clips)) return before;
  }
  return after;
}
