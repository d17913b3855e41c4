// Transitions, retiming and tracks as the inspector and the track list edit
// them.
import { describe, expect, it } from 'vitest';
import {
  activeSequence, addAsset, appendAsset, blankDocument, findClip, splitAt, type NleDocument, type Obj,
} from '../src/nle/document/document';
import { addEffect, effectList } from '../src/nle/effects/effects-edit';
import { setKeyframe } from '../src/nle/effects/keyframes';
import { addTrack, removeTrack, respectLocks, setTrackFlag } from '../src/nle/timeline/tracks';
import {
  cuts, dissolvesUnderNext, nextClip, retimeClip, setTransition, setTransitionBetween, transitionRecord,
} from '../src/nle/timeline/transitions';
import { deleteClips, rippleDeleteClips } from '../src/nle/timeline/ripple';
import { probe, seeded } from './nle-fixtures';

function recording(): { doc: NleDocument; clipId: string } {
  const random = seeded(7);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe(), random);
  const doc = appendAsset(added.doc, added.assetId, random);
  return { doc, clipId: (doc.tracks['video-track-1'].clips[0] as Obj).id as string };
}

describe('transitions', () => {
  it('puts one cross-dissolve across the cut between two clips', () => {
    const { doc } = recording();
    const cut = splitAt(doc, 5_000_000, undefined, seeded(8));
    const [first, second] = cut.tracks['video-track-1'].clips;
    expect(nextClip(cut, first.id)?.id).toBe(second.id);
    const dissolved = setTransitionBetween(cut, first.id, 'cross-dissolve', 1_000_000);
    const want = { kind: 'cross-dissolve', durationUs: 1_000_000, color: null };
    expect(findClip(dissolved, first.id)!.clip.transitionOut).toEqual(want);
    expect(findClip(dissolved, second.id)!.clip.transitionIn).toEqual(want);
    expect(cuts(dissolved).filter((c) => c.trackId === 'video-track-1').map((c) => c.atUs)).toEqual([5_000_000]);
    const cleared = setTransitionBetween(dissolved, first.id, null, 0);
    expect(findClip(cleared, first.id)!.clip.transitionOut).toBeNull();
    expect(findClip(cleared, second.id)!.clip.transitionIn).toBeNull();
  });

  it.each([
    ['a fade through a colour keeps its colour', transitionRecord('fade-color', 500_000, '#FFAA00'), true],
    ['a fade without a colour is through black', transitionRecord('fade-color', 500_000), true],
    ['longer than the clip is refused', transitionRecord('cross-dissolve', 11_000_000), false],
  ])('%s', (_name, transition, taken) => {
    const { doc, clipId } = recording();
    const next = setTransition(doc, clipId, 'transitionIn', transition);
    if (taken) expect(findClip(next, clipId)!.clip.transitionIn).toEqual(transition);
    else expect(next).toBe(doc);
  });
  it('fade-color defaults to black', () => expect(transitionRecord('fade-color', 1).color).toBe('#000000'));

  // The export plays the first clip on under the second for the incoming
  // fade's length and drops the first one's own fade out: the timeline
  // draws the dissolve after the cut only, on the second clip.
  it.each([
    ['a cross-dissolve between two picture clips is drawn after the cut', 'video-track-1', 'cross-dissolve', 'cross-dissolve', true],
    ['a fade out through a colour stays on its own clip', 'video-track-1', 'fade-color', 'cross-dissolve', false],
    ['a fade out towards a clip that does not dissolve in stays', 'video-track-1', 'cross-dissolve', null, false],
    ['a sound crossfade fades both sides of the cut', 'audio-track-1', 'cross-dissolve', 'cross-dissolve', false],
  ])('%s', (_name, track, out, into, under) => {
    const { doc } = recording();
    const cut = splitAt(doc, 5_000_000, undefined, seeded(8));
    const [first, second] = cut.tracks[track].clips;
    let edited = setTransition(cut, first.id, 'transitionOut', transitionRecord(out, 500_000));
    if (into) edited = setTransition(edited, second.id, 'transitionIn', transitionRecord(into, 500_000));
    expect(dissolvesUnderNext(edited, first.id)).toBe(under);
    expect(dissolvesUnderNext(edited, second.id)).toBe(false);
  });
});

// A transition between two clips is two halves, one on each: deleting
// either clip takes its neighbour's half too.
describe('deleting a clip of a transition', () => {
  it.each([
    ['ripple delete of the second clip', rippleDeleteClips, 1],
    ['ripple delete of the first clip', rippleDeleteClips, 0],
    ['delete of the second clip', deleteClips, 1],
    ['delete of the first clip', deleteClips, 0],
  ])('%s leaves no half transition', (_name, remove, gone) => {
    const { doc } = recording();
    const cut = splitAt(splitAt(doc, 3_000_000, undefined, seeded(8)), 6_000_000, undefined, seeded(9));
    const [a, b, c] = cut.tracks['video-track-1'].clips;
    let edited = setTransitionBetween(cut, a.id, 'cross-dissolve', 500_000);
    edited = setTransitionBetween(edited, b.id, 'cross-dissolve', 500_000);
    // A fade of the first clip's own start stays whatever goes.
    edited = setTransition(edited, a.id, 'transitionIn', transitionRecord('fade-color', 250_000));
    const removed = remove(edited, [[a, b][gone].id]);
    const left = removed.tracks['video-track-1'].clips;
    for (const clip of left) {
      if (clip.id === a.id) expect(clip.transitionIn).toEqual(transitionRecord('fade-color', 250_000));
      if (clip.id === a.id) expect(clip.transitionOut).toBeNull();
      if (clip.id === b.id) expect(clip.transitionIn).toBeNull();
      if (clip.id === b.id) expect(clip.transitionOut).toEqual(transitionRecord('cross-dissolve', 500_000));
      if (clip.id === c.id) expect(clip.transitionIn).toEqual(gone === 1 ? null : transitionRecord('cross-dissolve', 500_000));
    }
    expect(left.map((x) => x.id)).toEqual([a, b, c].filter((_, i) => i !== gone).map((x) => x.id));
  });
});

describe('retiming', () => {
  it('plays the clip and its sound twice as fast over the same source, keyframes on the same moments', () => {
    const { doc, clipId } = recording();
    const zoomed = addEffect(doc, clipId, 'zoom', seeded(3));
    const effectId = String(effectList(zoomed, clipId)[0].id);
    const keyed = setKeyframe(zoomed, clipId, effectId, 'scale', 4_000_000, 1.6);
    const fast = retimeClip(keyed, clipId, 2);
    for (const t of ['video-track-1', 'audio-track-1']) {
      const c = fast.tracks[t].clips[0];
      expect([c.speed, c.durationUs, c.sourceStartUs, c.sourceDurationUs]).toEqual([2, 5_000_000, 0, 10_000_000]);
    }
    expect((effectList(fast, clipId)[0].keyframes as Obj[])[0]).toMatchObject({ keyframes: [{ timeUs: 2_000_000 }] });
    expect(activeSequence(fast).durationUs).toBe(5_000_000);
  });

  it('refuses a slower speed that would cover the next clip', () => {
    const { doc } = recording();
    const cut = splitAt(doc, 5_000_000, undefined, seeded(8));
    const first = cut.tracks['video-track-1'].clips[0];
    expect(retimeClip(cut, first.id, 0.5)).toBe(cut);
    expect(retimeClip(cut, first.id, 2).tracks['video-track-1'].clips[0].durationUs).toBe(2_500_000);
  });
});

describe('tracks', () => {
  it('adds video and overlay tracks on top, audio at the bottom, and removes them', () => {
    const { doc } = recording();
    const more = addTrack(addTrack(addTrack(doc, 'overlay'), 'video'), 'audio');
    expect(activeSequence(more).trackIds).toEqual(['video-track-2', 'overlay-track-1', 'video-track-1', 'audio-track-1', 'audio-track-2']);
    expect(more.tracks['overlay-track-1']).toMatchObject({ kind: 'overlay', name: 'Overlay 1', visible: true, muted: false, solo: false, locked: false });
    const fewer = removeTrack(more, 'video-track-1');
    expect(fewer.tracks['video-track-1']).toBeUndefined();
    expect(activeSequence(fewer).durationUs).toBe(10_000_000);
  });

  it('keeps the last track', () => {
    const { doc } = recording();
    const one = removeTrack(doc, 'audio-track-1');
    expect(removeTrack(one, 'video-track-1')).toBe(one);
  });

  it.each(['muted', 'solo', 'locked', 'visible'] as const)('switches %s', (flag) => {
    const { doc } = recording();
    const was = doc.tracks['audio-track-1'][flag] === true;
    expect(setTrackFlag(doc, 'audio-track-1', flag, !was).tracks['audio-track-1'][flag]).toBe(!was);
    expect(setTrackFlag(doc, 'audio-track-1', flag, was)).toBe(doc);
  });

  it('a locked track\'s clips are not changed by other edits', () => {
    const { doc } = recording();
    const locked = setTrackFlag(doc, 'video-track-1', 'locked', true);
    const cut = splitAt(locked, 5_000_000, undefined, seeded(8));
    expect(respectLocks(locked, cut)).toBe(locked);
    const audioOnly = setTrackFlag(locked, 'audio-track-1', 'muted', true);
    expect(respectLocks(locked, audioOnly)).toBe(audioOnly);
  });
});

describe('ripple delete', () => {
  it('closes the gap on the clip\'s own tracks and leaves the others', async () => {
    const { rippleDeleteClips } = await import('../src/nle/timeline/ripple');
    const { doc } = recording();
    const cut = splitAt(splitAt(doc, 3_000_000, undefined, seeded(8)), 6_000_000, undefined, seeded(9));
    const withOverlay = addTrack(cut, 'overlay');
    withOverlay.tracks['overlay-track-1'].clips.push({ ...cut.tracks['video-track-1'].clips[2], id: 'free', linkedGroupId: null });
    const middle = withOverlay.tracks['video-track-1'].clips[1].id;
    const rippled = rippleDeleteClips(withOverlay, [middle]);
    for (const t of ['video-track-1', 'audio-track-1'])
      expect(rippled.tracks[t].clips.map((c) => [c.timelineStartUs, c.durationUs])).toEqual([[0, 3_000_000], [3_000_000, 4_000_000]]);
    expect(rippled.tracks['overlay-track-1'].clips[0].timelineStartUs).toBe(6_000_000);
    expect(activeSequence(rippled).durationUs).toBe(10_000_000);
  });
});
