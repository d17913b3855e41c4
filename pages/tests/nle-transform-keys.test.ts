// The clip's scale keyed from the inspector's Scale field: the keys go on
// a transform effect made with the first one, both axes alike, and the
// clip's own transform is left as it was.
import { describe, expect, it } from 'vitest';
import { addAsset, appendAsset, blankDocument, findClip, type NleDocument, type Obj } from '../src/nle/document/document';
import { keyframesOf } from '../src/nle/effects/keyframes';
import { keyScale, scaleAt, scaleKeyTimes, transformEffect, unkeyScale } from '../src/nle/effects/transform-keys';
import { probe, seeded } from './nle-fixtures';

function oneClip(): { doc: NleDocument; clipId: string } {
  const random = seeded(5);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe(), random);
  const doc = appendAsset(added.doc, added.assetId, random);
  return { doc, clipId: (doc.tracks['video-track-1'].clips[0] as Obj).id as string };
}

const clipOf = (doc: NleDocument, id: string) => findClip(doc, id)!.clip;

describe('the keyed scale', () => {
  it('keys both axes on one transform effect made with the first key', () => {
    const { doc, clipId } = oneClip();
    const once = keyScale(doc, clipId, 1_000_000, 1, seeded(3));
    const twice = keyScale(once, clipId, 2_500_000, 1.5, seeded(4));
    const clip = clipOf(twice, clipId);
    const transforms = (clip.effects as Obj[]).filter((e) => e.kind === 'transform');
    expect(transforms).toHaveLength(1);
    expect(transforms[0]).toMatchObject({ enabled: true, parameters: {} });
    for (const axis of ['scaleX', 'scaleY'])
      expect(keyframesOf(transforms[0], axis).map((k) => [k.timeUs, k.value])).toEqual([[1_000_000, 1], [2_500_000, 1.5]]);
    expect(scaleKeyTimes(clip)).toEqual([1_000_000, 2_500_000]);
    expect(scaleAt(clip, 1_750_000, 1)).toBeCloseTo(1.25, 9);
    expect(scaleAt(clip, 0, 1)).toBe(1);
    expect(clip.transform).toEqual(clipOf(doc, clipId).transform);
  });

  it('takes a key off both axes, and reads the stored scale without keys', () => {
    const { doc, clipId } = oneClip();
    expect(scaleAt(clipOf(doc, clipId), 0, 0.8)).toBe(0.8);
    expect(unkeyScale(doc, clipId, 0)).toBe(doc);
    const keyed = keyScale(keyScale(doc, clipId, 0, 1), clipId, 500_000, 2);
    const clip = clipOf(unkeyScale(keyed, clipId, 0), clipId);
    expect(scaleKeyTimes(clip)).toEqual([500_000]);
    expect(keyframesOf(transformEffect(clip)!, 'scaleY').map((k) => k.timeUs)).toEqual([500_000]);
  });
});
