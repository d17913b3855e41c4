import { describe, expect, it } from 'vitest';
import { megabytes, modelsOf, percentOf, speechSource } from '../src/nle/caption-models';
import { addAsset, appendAsset, blankDocument } from '../src/nle/document';
import { probe, seeded } from './nle-fixtures';

describe('caption models', () => {
  it('reads the program list and leaves out entries without an id', () => {
    const reply = [
      { id: 'tiny', name: 'Whisper tiny', description: 'fast', byteLength: 77_691_713, sha1: 'x', downloaded: true, path: '/m/tiny' },
      { id: 'base', name: '', byteLength: -1, downloaded: 'yes' },
      { name: 'no id' },
      null,
    ];
    expect(modelsOf(reply)).toEqual([
      { id: 'tiny', name: 'Whisper tiny', description: 'fast', byteLength: 77_691_713, downloaded: true },
      { id: 'base', name: 'base', description: '', byteLength: 0, downloaded: false },
    ]);
    expect(modelsOf({ models: [] })).toEqual([]);
  });

  it.each([
    [77_691_713, '78'],
    [3_094_623, '3.1'],
    [0, '0.0'],
    [1_550_000_000, '1550'],
  ])('writes %i bytes as %s MB', (bytes, shown) => expect(megabytes(bytes)).toBe(shown));

  it.each([
    [{ phase: 'running', completed: 50, total: 200 }, 25],
    [{ phase: 'running', completed: 5, total: 0 }, 0],
    [{ phase: 'running', completed: 300, total: 200 }, 100],
    [{ phase: 'completed', completed: 0, total: 0 }, 100],
  ])('shows %o as %i percent', (job, percent) => expect(percentOf({ jobId: 'j', kind: 'k', ...job })).toBe(percent));
});

describe('the speech recognition listens to', () => {
  const random = seeded(3);
  const silent = probe({ path: '/media/screen.mp4', audioChannels: 0 });
  const talk = probe({ path: '/media/talk.wav', kind: 'audio', durationUs: 4_000_000, width: null, height: null });

  it('the selected clip when it has sound, else the first clip that has', () => {
    const empty = blankDocument('E', random, new Date(0));
    expect(speechSource(empty, null)).toBeNull();
    const a = addAsset(empty, silent, random);
    const b = addAsset(a.doc, talk, random);
    let both = appendAsset(b.doc, a.assetId, random);
    both = appendAsset(both, b.assetId, random);
    const clips = Object.values(both.tracks).flatMap((t) => t.clips);
    const silentClip = clips.find((c) => c.assetId === a.assetId)!;
    expect(speechSource(both, silentClip.id)).toEqual({ assetPath: '/media/talk.wav', durationUs: 4_000_000 });
    expect(speechSource(both, null)).toEqual({ assetPath: '/media/talk.wav', durationUs: 4_000_000 });
    const onlySilent = appendAsset(a.doc, a.assetId, random);
    expect(speechSource(onlySilent, null)).toBeNull();
  });
});
