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
});
