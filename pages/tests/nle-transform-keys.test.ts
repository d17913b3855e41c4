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

describe('the keyed scale read where the playhead stands', () => {
  it('reads the curve the renderer draws: its smooth step, and the handles a key was given', () => {
    const { doc, clipId } = oneClip();
    const keyed = keyScale(keyScale(doc, clipId, 5_500_000, 1), clipId, 9_000_000, 1.5);
    const eased = clipOf(keyed, clipId);
    const effect = transformEffect(eased)!;
    for (const axis of ['scaleX', 'scaleY']) for (const k of keyframesOf(effect, axis)) k.interpolation = 'bezier';
    expect(scaleAt(eased, 5_500_000, 1)).toBe(1);
    expect(scaleAt(eased, 9_000_000, 1)).toBe(1.5);
    // Half way in time is half way in value on the smooth step; a quarter in, 0.15625 of it.
    expect(scaleAt(eased, 7_250_000, 1)).toBeCloseTo(1.25, 9);
    expect(scaleAt(eased, 6_375_000, 1)).toBeCloseTo(1 + 0.5 * 0.15625, 6);
    // A steep out-handle on the first key: the curve rises sooner than the smooth step.
    keyframesOf(effect, 'scaleX')[0].tangents = { out: { slope: 3, weight: 0.3 } };
    expect(scaleAt(eased, 6_375_000, 1)).toBeGreaterThan(1 + 0.5 * 0.3);
  });
});

describe("a clip's keys on the timeline", () => {
  it('marks each time any enabled effect holds a key, once, inside the clip', async () => {
    const { clipKeyTimes } = await import('../src/nle/timeline/key-marks');
    const { doc, clipId } = oneClip();
    const keyed = keyScale(keyScale(doc, clipId, 500_000, 1), clipId, 1_500_000, 1.5);
    const clip = clipOf(keyed, clipId);
    const off = { id: 'z', kind: 'zoom', enabled: false, parameters: {}, keyframes: [{ property: 'scale', keyframes: [{ timeUs: 700_000, value: 2 }] }] };
    const zoom = { id: 'y', kind: 'zoom', enabled: true, parameters: {}, keyframes: [{ property: 'scale', keyframes: [{ timeUs: 1_500_000, value: 2 }, { timeUs: 1e12, value: 1 }] }] };
    const marked = { ...clip, effects: [...(clip.effects as Obj[]), off, zoom] } as typeof clip;
    expect(clipKeyTimes(marked)).toEqual([500_000, 1_500_000]);
    expect(clipKeyTimes({ ...clip, effects: [] } as typeof clip)).toEqual([]);
  });
});
