// A person matte made in the tracking panel laid on the clip it was made
// of: the custom matte effect the export reads, one per clip, a later matte
// taking the place of the earlier one's mask with its settings kept.
import { describe, expect, it } from 'vitest';
import { addAsset, appendAsset, blankDocument, type Obj } from '../src/nle/document/document';
import { effectList, setEffectParameters, withPersonMatte } from '../src/nle/effects/effects-edit';
import { probe, seeded } from './nle-fixtures';

function oneClip() {
  const random = seeded(7);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe(), random);
  const doc = appendAsset(added.doc, added.assetId, random);
  return { doc, clipId: (doc.tracks['video-track-1'].clips[0] as Obj).id as string };
}

describe('a person matte on a clip', () => {
  it('adds the matte effect the export reads, naming the mask', () => {
    const { doc, clipId } = oneClip();
    const next = withPersonMatte(doc, clipId, 'mask-1', seeded(1));
    expect(effectList(next, clipId)).toEqual([
      expect.objectContaining({
        kind: 'custom', enabled: true, keyframes: [],
        parameters: { role: 'matte', version: 1, maskAssetId: 'mask-1', feather: 0, choke: 0, invert: false },
      }),
    ]);
    expect(effectList(doc, clipId)).toEqual([]);
  });

  it('gives an existing matte the new mask and keeps its settings', () => {
    const { doc, clipId } = oneClip();
    const first = withPersonMatte(doc, clipId, 'mask-1', seeded(1));
    const id = effectList(first, clipId)[0].id as string;
    const tuned = setEffectParameters(first, clipId, id, { feather: 12, invert: true });
    const again = withPersonMatte(tuned, clipId, 'mask-2', seeded(2));
    expect(effectList(again, clipId)).toHaveLength(1);
    expect(effectList(again, clipId)[0]).toMatchObject({ id, parameters: { maskAssetId: 'mask-2', feather: 12, invert: true } });
  });

  it('leaves a document without the clip as it is', () => {
    const { doc } = oneClip();
    expect(withPersonMatte(doc, 'no-such-clip', 'mask-1')).toBe(doc);
  });
});
