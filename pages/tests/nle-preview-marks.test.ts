// The preview's mark: one plain sentence per reason in each language,
// never the program's own words.
import { describe, expect, it } from 'vitest';
import { markKind, markText } from '../src/nle/preview/preview-marks';

describe('the preview mark', () => {
  it('tells a late frame, a gone source and a failed frame apart', () => {
    expect(markKind('')).toBe('late');
    expect(markKind('NLE_PREVIEW_SOURCE_MISSING')).toBe('offline');
    expect(markKind('D3D11 v1 does not implement transitions')).toBe('failed');
  });

  it('says each in one sentence of the language, with no internal word', () => {
    for (const kind of ['late', 'offline', 'failed'] as const)
      for (const language of ['ru', 'uk', 'en'] as const) {
        const sentence = markText(kind, language);
        expect(sentence).toMatch(/^[^.]+\.$/);
        expect(sentence).not.toMatch(/D3D11|Vulkan|FrameScene|NLE_|\.mp4/);
      }
    expect(markText('late', 'en')).toBe('Simplified preview: the exact frame was not drawn in time and appears when playback pauses.');
  });
});
