import { describe, expect, it } from 'vitest';
import { admittedSound, listingOf, newClipOf, placeSound, storedSound } from '../src/nle/media/sound-library';
import { addAsset, appendAsset, blankDocument, findClip, sequenceTracks } from '../src/nle/document/document';
import { probe, seeded } from './nle-fixtures';

describe('the sound library', () => {
  it('reads a listing and leaves out entries without a path', () => {
    const listing = listingOf({
      folderName: 'Sounds',
      available: true,
      entries: [{ relativePath: 'ui/click.wav', name: 'click.wav', group: 'ui', byteLength: 10 }, { name: 'no path' }],
      truncated: false,
    });
    expect(listing).toEqual({ folderName: 'Sounds', available: true, entries: [{ relativePath: 'ui/click.wav', name: 'click.wav', group: 'ui' }], truncated: false });
    expect(listingOf(null)).toEqual({ folderName: null, available: false, entries: [], truncated: false });
  });

  it('reads the stored effect and the admitted file', () => {
    const p = probe({ path: '/p.vexlo/media/owned/sfx-pop-v1.wav', kind: 'audio' });
    expect(storedSound({ probe: p, mediaResources: [{ path: p.path, resourceUrl: 'vexlo-media://3' }] })).toEqual({
      probe: p, path: p.path, resourceUrl: 'vexlo-media://3',
    });
    expect(storedSound({ probe: p, mediaResources: [] })).toBeNull();
    expect(admittedSound({ probe: p, resource: { path: '/s/click.wav', resourceUrl: 'vexlo-media://4' } })?.resourceUrl).toBe('vexlo-media://4');
    expect(admittedSound({ resource: { path: '/s/click.wav', resourceUrl: 'x' } })).toBeNull();
  });

  it('places the sound at the playhead on an audio track of its own', () => {
    const random = seeded(9);
    const base = addAsset(blankDocument('T', random, new Date(0)), probe(), random);
    const doc = appendAsset(base.doc, base.assetId, random);
    const pop = probe({ path: '/p.vexlo/media/owned/sfx-pop-v1.wav', kind: 'audio', durationUs: 160_000, width: null, height: null });
    const next = placeSound(doc, pop, 2_000_000, random);
    const audio = sequenceTracks(next).filter((t) => t.kind === 'audio');
    expect(audio).toHaveLength(2);
    const placed = audio[1].clips;
    expect(placed).toHaveLength(1);
    expect(placed[0].timelineStartUs).toBe(2_000_000);
    expect(next.assets[placed[0].assetId].location).toMatchObject({ path: pop.path });
    expect(sequenceTracks(doc).filter((t) => t.kind === 'audio')[0].clips).toEqual(audio[0].clips);
  });

  it('names the clip the placing put in, so the window selects it and brings its lane into view', () => {
    const random = seeded(9);
    const base = addAsset(blankDocument('T', random, new Date(0)), probe(), random);
    const doc = appendAsset(base.doc, base.assetId, random);
    const pop = probe({ path: '/p.vexlo/media/owned/sfx-pop-v1.wav', kind: 'audio', durationUs: 160_000, width: null, height: null });
    const next = placeSound(doc, pop, 2_000_000, random);
    const id = newClipOf(doc, next);
    expect(findClip(next, id!)?.clip.timelineStartUs).toBe(2_000_000);
    expect(findClip(next, id!)?.track.kind).toBe('audio');
    expect(newClipOf(next, next)).toBeNull();
  });

  it('places the same sound again from its one media item, under the name the list showed', () => {
    const random = seeded(9);
    const base = addAsset(blankDocument('T', random, new Date(0)), probe(), random);
    const doc = appendAsset(base.doc, base.assetId, random);
    const pop = probe({ path: '/p.vexlo/media/owned/sfx-pop-v1.wav', kind: 'audio', durationUs: 160_000, width: null, height: null });
    const once = placeSound(doc, pop, 2_000_000, random, 'Хлопок');
    const twice = placeSound(once, pop, 4_000_000, random, 'Хлопок');
    const thrice = placeSound(twice, pop, 6_000_000, random, 'Pop');
    const sounds = Object.values(thrice.assets).filter((a) => (a.location as { path?: string }).path === pop.path);
    expect(sounds).toHaveLength(1);
    expect(sounds[0].name).toBe('Хлопок');
    const placed = sequenceTracks(thrice).flatMap((t) => t.clips).filter((c) => c.assetId === sounds[0].id);
    expect(placed.map((c) => [c.timelineStartUs, c.name])).toEqual([[2_000_000, 'Хлопок'], [4_000_000, 'Хлопок'], [6_000_000, 'Хлопок']]);
    for (const c of placed) expect(c.name).not.toMatch(/sfx|v1/);
    // Each placing is a clip of its own, the one it put in.
    expect(findClip(twice, newClipOf(once, twice)!)?.clip.timelineStartUs).toBe(4_000_000);
  });
});
