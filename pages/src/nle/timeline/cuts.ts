// Edits and checks at the cut points of a track: where one clip ends and the
// next begins. Pure functions over the document, like the other edits.
import {
  clone, dropKeyframesOutside, fitTransitions, frameRateOf, frameToUs, sequenceTracks, shiftKeyframes, sourceDuration,
  sourceLimit, usToFrame, type ClipRecord, type NleDocument, type TrackRecord,
} from '../document/document';

export type StaggerShape = 'j' | 'l';

export interface CutPoint {
  trackId: string;
  atUs: number;
}

export interface StaggerOutcome {
  doc: NleDocument;
  staggered: (CutPoint & { leftClipId: string; rightClipId: string })[];
  skipped: (CutPoint & { reason: 'SOURCE_TOO_SHORT' | 'CLIP_TOO_SHORT' })[];
}

function retime(c: ClipRecord): void {
  c.sourceDurationUs = sourceDuration(c.durationUs, c.speed);
  dropKeyframesOutside(c);
  fitTransitions(c);
}

// Moves the cut between every two touching clips of the tracks by
// `offsetUs`: earlier for a J cut (the next clip's sound leads its
// picture), later for an L cut (the previous clip's sound runs on). Only
// the named tracks change, so staggering the sound tracks leaves the
// picture cut where it was. A cut whose clips lack the media or the length
// (one frame must stay) is left as it is and reported.
export function staggerCuts(doc: NleDocument, trackIds: string[], shape: StaggerShape, offsetUs: number): StaggerOutcome {
  const next = clone(doc);
  const minimum = frameToUs(1, frameRateOf(doc));
  const out: StaggerOutcome = { doc, staggered: [], skipped: [] };
  const by = shape === 'j' ? -offsetUs : offsetUs;
  for (const id of trackIds) {
    const t = next.tracks[id];
    if (!t) continue;
    for (let i = 0; i + 1 < t.clips.length; i++) {
      const a = t.clips[i];
      const b = t.clips[i + 1];
      const at = a.timelineStartUs + a.durationUs;
      if (at !== b.timelineStartUs) continue;
      const left = a.durationUs + by;
      const right = b.durationUs - by;
      const rightSource = b.sourceStartUs + Math.round(by * b.speed);
      if (left < minimum || right < minimum) {
        out.skipped.push({ trackId: id, atUs: at, reason: 'CLIP_TOO_SHORT' });
        continue;
      }
      if (rightSource < 0 || a.sourceStartUs + sourceDuration(left, a.speed) > sourceLimit(next, a)) {
        out.skipped.push({ trackId: id, atUs: at, reason: 'SOURCE_TOO_SHORT' });
        continue;
      }
      a.durationUs = left;
      retime(a);
      shiftKeyframes(b, -by);
      b.timelineStartUs += by;
      b.durationUs = right;
      b.sourceStartUs = rightSource;
      retime(b);
      out.staggered.push({ trackId: id, atUs: at + by, leftClipId: a.id, rightClipId: b.id });
    }
  }
  if (out.staggered.length > 0) out.doc = next;
  return out;
}

export type CutIssue = 'THROUGH_EDIT' | 'SUB_FRAME_GAP' | 'OFF_FRAME' | 'FLASH_FRAME';

export interface CutEdge extends CutPoint {
  leftClipId: string;
  rightClipId: string;
  gapUs: number;
  // Where the linked partners' cut lies relative to this one (a J or L
  // cut), or null when the clips have no partner cut to compare.
  partnerOffsetUs: number | null;
  issues: CutIssue[];
}

function partnerCut(doc: NleDocument, t: TrackRecord, a: ClipRecord, b: ClipRecord): number | null {
  if (!a.linkedGroupId || !b.linkedGroupId) return null;
  for (const other of sequenceTracks(doc)) {
    if (other.id === t.id) continue;
    const left = other.clips.find((c) => c.linkedGroupId === a.linkedGroupId);
    const right = other.clips.find((c) => c.linkedGroupId === b.linkedGroupId);
    if (left && right) return left.timelineStartUs + left.durationUs - (a.timelineStartUs + a.durationUs);
  }
  return null;
}

// Every cut point of the tracks with what is wrong at it: a cut that joins
// the same media without a jump (it changes nothing), a gap shorter than a
// frame (a black or silent flash), an edge between frames, and a clip of
// less than two frames after the cut.
export function auditCutEdges(doc: NleDocument, tracks: TrackRecord[]): CutEdge[] {
  const rate = frameRateOf(doc);
  const frame = frameToUs(1, rate);
  const out: CutEdge[] = [];
  for (const t of tracks) {
    for (let i = 0; i + 1 < t.clips.length; i++) {
      const a = t.clips[i];
      const b = t.clips[i + 1];
      const at = a.timelineStartUs + a.durationUs;
      const gapUs = b.timelineStartUs - at;
      const issues: CutIssue[] = [];
      if (gapUs === 0 && a.assetId === b.assetId && a.speed === b.speed && b.sourceStartUs === a.sourceStartUs + a.sourceDurationUs)
        issues.push('THROUGH_EDIT');
      if (gapUs > 0 && gapUs < frame) issues.push('SUB_FRAME_GAP');
      if (at !== frameToUs(usToFrame(at, rate), rate)) issues.push('OFF_FRAME');
      if (b.durationUs < 2 * frame) issues.push('FLASH_FRAME');
      out.push({
        trackId: t.id, atUs: at, leftClipId: a.id, rightClipId: b.id, gapUs, partnerOffsetUs: partnerCut(doc, t, a, b), issues,
      });
    }
  }
  return out;
}
