// The layers the page's simplified drawing leaves out, as the preview's
// mark names them: a motion template's clip on its overlay track, a person
// matte on a recording, and nothing for a plain recording or its sound.
import { describe, expect, it } from 'vitest';
import type { NleDocument } from '../src/nle/document/document';
import type { EvaluatedLayer } from '../src/nle/preview/preview';
import { leftOutLayers, leftOutText } from '../src/nle/preview/simplified-layers';

const layer = (clipId: string, trackId: string, assetId: string, trackKind: string): EvaluatedLayer => ({
  clipId, trackId, assetId, trackKind, sourceTimeUs: 0, opacity: 1, matrix: [], crop: { top: 0, right: 0, bottom: 0, left: 0 },
});

const matte = (enabled: boolean) => ({
  id: 'm', kind: 'custom', enabled, parameters: { role: 'matte', version: 1, maskAssetId: 'mask' }, keyframes: [],
});

function doc(effects: unknown[]): NleDocument {
  return {
    id: 'd', revision: 1, activeSequenceId: 's', sequences: {},
    assets: {
      rec: { id: 'rec', name: 'rec.mp4', kind: 'video' },
      card: { id: 'card', name: 'title-card', kind: 'video', motion: { templateId: 'title-card' } },
      still: { id: 'still', kind: 'image' },
    },
    tracks: {
      v: { id: 'v', kind: 'video', name: 'V', clips: [{ id: 'c1', assetId: 'rec', effects }] },
      o: { id: 'o', kind: 'overlay', name: 'O', clips: [{ id: 'c2', assetId: 'card' }, { id: 'c3', assetId: 'still' }] },
    },
  } as unknown as NleDocument;
}

describe('the simplified preview mark', () => {
  it('names a motion template, another overlay and a person matte', () => {
    const layers = [layer('c2', 'o', 'card', 'overlay'), layer('c3', 'o', 'still', 'overlay'), layer('c1', 'v', 'rec', 'video')];
    const list = leftOutLayers(doc([matte(true)]), layers);
    expect(list).toEqual([
      { kind: 'motion', name: 'title-card' }, { kind: 'overlay', name: 'still' }, { kind: 'matte', name: 'rec.mp4' },
    ]);
    expect(leftOutText(list, 'en')).toBe('without motion template “title-card”, without overlay “still”, without person matte on “rec.mp4”');
    expect(leftOutText(list, 'ru')).toContain('шаблона анимации «title-card»');
  });

  it('names nothing for a recording drawn whole, or a matte switched off', () => {
    const layers = [layer('c1', 'v', 'rec', 'video'), layer('a1', 'a', 'rec', 'audio')];
    expect(leftOutLayers(doc([]), layers)).toEqual([]);
    expect(leftOutLayers(doc([matte(false)]), layers)).toEqual([]);
    expect(leftOutText([], 'en')).toBe('');
  });
});
