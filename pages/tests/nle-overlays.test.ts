// Text overlays as the editor adds them: an overlay track's clip whose
// custom effect carries the text and the look the export draws it with.
import { describe, expect, it } from 'vitest';
import { activeSequence, addAsset, appendAsset, blankDocument, type Obj } from '../src/nle/document/document';
import { addTextOverlay, textOverlayOf } from '../src/nle/timeline/overlays';
import { probe, seeded } from './nle-fixtures';

describe('text overlays', () => {
  it('puts the text on a new overlay track on top with the export\'s defaults', () => {
    const random = seeded(4);
    const added = addAsset(blankDocument('Test', random, new Date(0)), probe(), random);
    const doc = addTextOverlay(appendAsset(added.doc, added.assetId, random), 2_000_000, 'Hello', random);
    const seq = activeSequence(doc);
    expect(seq.trackIds[0]).toBe('overlay-track-1');
    const clip = doc.tracks['overlay-track-1'].clips[0];
    expect([clip.timelineStartUs, clip.durationUs]).toEqual([2_000_000, 3_000_000]);
    expect(doc.assets[clip.assetId]).toMatchObject({ kind: 'text', location: null });
    expect(textOverlayOf(clip)).toMatchObject({
      kind: 'custom', enabled: true, keyframes: [],
      parameters: { role: 'textOverlay', text: 'Hello', fontSize: 64, x: 0.5, y: 0.5, backgroundOpacity: 0.72, color: '#ffffff' },
    });
    // A second text at an overlapping time gets a track of its own, one later goes beside the first.
    const two = addTextOverlay(doc, 3_000_000, 'Two', random);
    expect(activeSequence(two).trackIds.slice(0, 2)).toEqual(['overlay-track-2', 'overlay-track-1']);
    const beside = addTextOverlay(doc, 5_000_000, 'Later', random);
    expect(beside.tracks['overlay-track-1'].clips.map((c: Obj) => c.timelineStartUs)).toEqual([2_000_000, 5_000_000]);
  });
});

describe('motion template size', () => {
  it.each([
    ['the sequence\'s own size when offered', [{ width: 1080, height: 1920 }, { width: 1920, height: 1080 }], { width: 1920, height: 1080 }],
    ['else the nearest shape, the larger on a tie', [{ width: 1080, height: 1920 }, { width: 1280, height: 720 }, { width: 2560, height: 1440 }], { width: 2560, height: 1440 }],
    ['none without sizes', [], null],
  ])('%s', async (_name, sizes, want) => {
    const { templateSize } = await import('../src/nle/motion/motion-panel');
    expect(templateSize({ id: 't', name: {}, defaultDurationMs: 3000, sizes, params: [] }, 1920, 1080)).toEqual(want);
  });
});
