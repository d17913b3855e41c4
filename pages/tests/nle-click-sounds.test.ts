// The click sounds of an export as the page plans them: the track list's
// switch on the sequence, and the times of the recording's clicks on the
// sequence through the clips that show them.
import { describe, expect, it } from 'vitest';
import { activeSequence, addAsset, appendAsset, blankDocument, splitAt, type NleDocument, type Obj } from '../src/nle/document/document';
import { clickSoundPlan, clickSoundsOn, setClickSounds } from '../src/nle/export/click-sounds';
import { exportRequest } from '../src/nle/export/export';
import { retimeClip } from '../src/nle/timeline/transitions';
import { setTrackFlag } from '../src/nle/timeline/tracks';
import { probe, seeded } from './nle-fixtures';

// A ten-second recording whose capture telemetry (a file of its own)
// clicked at 1, 4, 6.5 and 9.5 s.
function recording(): { doc: NleDocument; read: (id: string) => Promise<unknown>; asked: string[] } {
  const random = seeded(3);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe(), random);
  const doc = appendAsset(added.doc, added.assetId, random);
  doc.assets.telemetry = { id: 'telemetry', kind: 'telemetry', location: { ownership: 'owned', path: '/p/telemetry.json' } };
  doc.assets[added.assetId].captureTelemetryAssetId = 'telemetry';
  const asked: string[] = [];
  const read = async (id: string) => {
    asked.push(id);
    return { clicks: [1000, 4000, 6500, 9500].map((timeMs) => ({ timeMs, button: 'left' })) };
  };
  return { doc, read, asked };
}

const clipId = (doc: NleDocument, n = 0) => (doc.tracks['video-track-1'].clips[n] as Obj).id as string;

describe('click sounds', () => {
  it('the switch sets the sequence\'s click sound and keeps its level', () => {
    const { doc } = recording();
    expect(clickSoundsOn(doc)).toBe(false);
    const on = setClickSounds(doc, true);
    expect(activeSequence(on).clickSound).toEqual({ enabled: true, volume: 0.5, soundId: 'sfx-click' });
    activeSequence(on).clickSound = { enabled: true, volume: 0.8, soundId: 'sfx-click' };
    expect(activeSequence(setClickSounds(on, false)).clickSound).toEqual({ enabled: false, volume: 0.8, soundId: 'sfx-click' });
    expect(setClickSounds(doc, false)).toBe(doc);
  });

  it('plans nothing with the sound off, and reads no telemetry for it', async () => {
    const { doc, read, asked } = recording();
    expect(await clickSoundPlan(doc, read)).toBeNull();
    expect(asked).toEqual([]);
    expect(exportRequest(doc, { format: 'mp4', quality: 'fast', height: 0, outputPath: '/o.mp4' }).clickSoundEvents).toBeNull();
  });

  it.each([
    ['the whole recording', (d: NleDocument) => d, [1_000_000, 4_000_000, 6_500_000, 9_500_000]],
    // Cut at 5 s and the second half at twice the speed: 6.5 s of the
    // recording is 0.75 s into it, 9.5 s is 2.25 s into it (of its 2.5 s).
    ['a cut and a faster second half', (d: NleDocument) => {
      const cut = splitAt(d, 5_000_000, undefined, seeded(4));
      return retimeClip(cut, clipId(cut, 1), 2);
    }, [1_000_000, 4_000_000, 5_750_000, 7_250_000]],
    ['a hidden picture track', (d: NleDocument) => setTrackFlag(d, 'video-track-1', 'visible', false), []],
  ])('places the clicks of %s on the sequence', async (_name, edit, times) => {
    const { doc, read } = recording();
    const edited = setClickSounds(edit(doc), true);
    const plan = await clickSoundPlan(edited, read);
    expect(plan).toEqual(times.filter((t) => t < activeSequence(edited).durationUs));
    expect(exportRequest(edited, { format: 'mp4', quality: 'fast', height: 0, outputPath: '/o.mp4' }, null, plan).clickSoundEvents).toEqual(plan);
  });

  it('reads each telemetry once, the record the document keeps first', async () => {
    const { doc, read, asked } = recording();
    const cut = setClickSounds(splitAt(doc, 5_000_000, undefined, seeded(4)), true);
    expect(await clickSoundPlan(cut, read)).toEqual([1_000_000, 4_000_000, 6_500_000, 9_500_000]);
    expect(asked).toEqual(['telemetry']);
    cut.captureTelemetry = { telemetry: { clicks: [{ timeMs: 2000 }] } };
    expect(await clickSoundPlan(cut, read)).toEqual([2_000_000]);
    expect(asked).toEqual(['telemetry']);
  });
});
