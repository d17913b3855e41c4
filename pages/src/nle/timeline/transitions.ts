// Transitions at a clip's edges and between two clips that meet on a track,
// and the clip's retiming. A transition lives on the clip it shapes: the
// first clip's "transitionOut" and the second's "transitionIn" make the one
// between them, each over its own clip's edge.
import { findClip, linkedIds, sequenceTracks, setClipFields, sourceDuration, type ClipRecord, type Json, type NleDocument, type Obj } from '../document/document';

export const TRANSITION_KINDS = ['cross-dissolve', 'fade-color', 'audio-crossfade'] as const;
export type Edge = 'transitionIn' | 'transitionOut';

export function transitionRecord(kind: string, durationUs: number, color: string | null = null): Obj {
  return { kind, durationUs: Math.max(1, Math.round(durationUs)), color: kind === 'fade-color' ? color ?? '#000000' : null };
}

// Sets or (with null) clears the transition at one edge; longer than the
// clip it would reach past the other edge, and is refused.
export function setTransition(doc: NleDocument, clipId: string, edge: Edge, transition: Obj | null): NleDocument {
  const found = findClip(doc, clipId);
  if (!found) return doc;
  if (transition && Number(transition.durationUs) > found.clip.durationUs) return doc;
  return setClipFields(doc, clipId, { [edge]: transition as Json });
}

// The clip that starts where this one ends on its track, if any.
export function nextClip(doc: NleDocument, clipId: string): ClipRecord | undefined {
  const found = findClip(doc, clipId);
  if (!found) return undefined;
  const end = found.clip.timelineStartUs + found.clip.durationUs;
  return found.track.clips.find((c) => c.timelineStartUs === end && c.id !== clipId);
}

// Whether the export draws the clip's cross-dissolve out on the next clip's
// side of the cut: on a picture track, a clip followed by one that
// dissolves in plays on under it for the incoming fade's length, and its
// own fade out is not drawn. The timeline then shows the dissolve where
// the picture mixes, after the cut.
export function dissolvesUnderNext(doc: NleDocument, clipId: string): boolean {
  const found = findClip(doc, clipId);
  if (!found || found.track.kind === 'audio') return false;
  const out = found.clip.transitionOut as Obj | null | undefined;
  if (!out || out.kind !== 'cross-dissolve') return false;
  const incoming = nextClip(doc, clipId)?.transitionIn as Obj | null | undefined;
  return !!incoming && incoming.kind === 'cross-dissolve' && typeof incoming.durationUs === 'number' && incoming.durationUs > 0;
}

// One transition across the cut between the clip and the next: each clip
// takes `durationUs` of it at the edge they share.
export function setTransitionBetween(doc: NleDocument, clipId: string, kind: string | null, durationUs: number, color?: string): NleDocument {
  const after = nextClip(doc, clipId);
  if (!after) return doc;
  const out = setTransition(doc, clipId, 'transitionOut', kind ? transitionRecord(kind, durationUs, color) : null);
  if (out === doc && kind) return doc;
  const both = setTransition(out, after.id, 'transitionIn', kind ? transitionRecord(kind, durationUs, color) : null);
  return both === out && kind ? doc : both;
}

// The pairs of clips that meet on each track, with the transitions at
// their shared edge: what the timeline draws over each cut.
export function cuts(doc: NleDocument): { trackId: string; atUs: number; first: ClipRecord; second: ClipRecord }[] {
  const out: { trackId: string; atUs: number; first: ClipRecord; second: ClipRecord }[] = [];
  for (const t of sequenceTracks(doc))
    for (const c of t.clips) {
      const end = c.timelineStartUs + c.durationUs;
      const second = t.clips.find((x) => x.timelineStartUs === end && x.id !== c.id);
      if (second) out.push({ trackId: t.id, atUs: end, first: c, second });
    }
  return out;
}

// The clip's length at `speed` over `sourceUs` of its media: the nearest
// whole microsecond whose source span still fits inside what it had, so a
// clip that ends at its media's end is not refused for rounding.
function retimedDuration(sourceUs: number, speed: number): number {
  let durationUs = Math.max(1, Math.round(sourceUs / speed));
  if (durationUs > 1 && sourceDuration(durationUs, speed) > sourceUs) durationUs -= 1;
  return durationUs;
}

// Plays the clip (and its linked clips) at `speed` over the same source
// range: its length on the timeline changes and keyframes stay on the same
// moments of the source, while a transition keeps its own length (cut to
// the clip's). Refused only when the longer clip would reach a later clip.
export function retimeClip(doc: NleDocument, clipId: string, speed: number): NleDocument {
  if (!Number.isFinite(speed) || speed <= 0) return doc;
  let next = doc;
  for (const id of linkedIds(doc, clipId)) {
    const found = findClip(next, id)!;
    const c = found.clip;
    const source = c.sourceDurationUs > 0 ? c.sourceDurationUs : Math.round(c.durationUs * c.speed);
    const durationUs = retimedDuration(source, speed);
    const end = c.timelineStartUs + durationUs;
    if (found.track.clips.some((o) => o.id !== c.id && o.timelineStartUs >= c.timelineStartUs + c.durationUs && o.timelineStartUs < end))
      return doc;
    const ratio = c.speed / speed;
    const effects = (Array.isArray(c.effects) ? (JSON.parse(JSON.stringify(c.effects)) as Obj[]) : []).map((e) => {
      for (const track of (Array.isArray(e.keyframes) ? e.keyframes : []) as { keyframes?: { timeUs: number }[] }[])
        for (const k of track.keyframes ?? []) k.timeUs = Math.round(k.timeUs * ratio);
      return e;
    });
    const scaled = (tr: Json | undefined) => {
      const o = tr && typeof tr === 'object' && !Array.isArray(tr) ? (tr as Obj) : null;
      return o ? { ...o, durationUs: Math.min(durationUs, Math.max(1, Math.round(Number(o.durationUs)))) } : null;
    };
    const changed = setClipFields(next, id, {
      speed, durationUs, effects: effects as Json[], transitionIn: scaled(c.transitionIn), transitionOut: scaled(c.transitionOut),
    });
    if (changed === next) return doc;
    next = changed;
  }
  return next;
}
