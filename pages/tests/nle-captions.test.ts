// Caption cue editing: the cues as the page changes them, the document it
// asks the program to write, and the montage pointing its caption asset at
// the new document in one edit.
import { describe, expect, it } from 'vitest';
import {
  addCaptions, addCue, captionClips, changeCue, cueProblem, cuesOf, dropCaptionAsset, removeCue, replaceCaptionDocument, withCues,
  type Cue,
} from '../src/nle/captions/captions';
import { addAsset, appendAsset, blankDocument, sequenceEnd, sequenceTracks, type NleDocument } from '../src/nle/document/document';
import { probe, seeded } from './nle-fixtures';

const cue = (over: Partial<Cue> = {}): Cue => ({ id: 'a', startUs: 1_000_000, endUs: 3_000_000, text: 'Hello', ...over });

function withCaptions(durationUs = 3_000_000): { doc: NleDocument; assetId: string } {
  const random = seeded(3);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe(), random);
  const doc = addCaptions(appendAsset(added.doc, added.assetId, random), {
    path: '/p.vexlo/media/owned/captions-1.json', cueCount: 1, durationUs, fingerprint: probe({ kind: 'caption' }),
  }, random);
  return { doc, assetId: captionClips(doc)[0].clip.assetId };
}

const adopted = (durationUs: number) => ({
  path: '/p.vexlo/media/owned/captions-2.json', resourceUrl: 'vexlo-media://localhost/9', cueCount: 2, durationUs,
  fingerprint: probe({ kind: 'caption', partialSha256: 'ef', byteLength: 77 }),
});

describe('cues', () => {
  it.each([
    ['a cue from 1 s to 3 s', cue(), null],
    ['a start at zero', cue({ startUs: 0 }), null],
    ['a start equal to the end', cue({ endUs: 1_000_000 }), 'cueTimesInvalid'],
    ['a negative start', cue({ startUs: -1 }), 'cueTimesInvalid'],
    ['a fraction of a microsecond', cue({ endUs: 2.5 }), 'cueTimesInvalid'],
    ['an end at 2^53', cue({ endUs: 2 ** 53 }), 'cueTimesInvalid'],
    ['blank text', cue({ text: ' \n ' }), 'cueTextInvalid'],
    ['16 KiB of text', cue({ text: 'w'.repeat(16384) }), null],
    ['16 KiB and a byte', cue({ text: 'ж'.repeat(8192) + 'w' }), 'cueTextInvalid'],
  ])('%s', (_, c, expected) => {
    expect(cueProblem(c)).toBe(expected);
  });

  it('keeps word timings only for cues left as they were, and the cues in time order', () => {
    const cues = [cue({ words: [{ text: 'Hello', startUs: 1_000_000, endUs: 2_000_000 }] }), cue({ id: 'b', startUs: 4_000_000, endUs: 5_000_000, words: [] })];
    const moved = changeCue(cues, 'b', { startUs: 0 });
    expect(moved.map((c) => c.id)).toEqual(['b', 'a']);
    expect(moved[0]).toEqual({ id: 'b', startUs: 0, endUs: 5_000_000, text: 'Hello' });
    expect(moved[1].words).toEqual(cues[0].words);
    expect(changeCue(cues, 'a', { text: 'Hello Vexlo' })[0]).toEqual({ id: 'a', startUs: 1_000_000, endUs: 3_000_000, text: 'Hello Vexlo' });
    expect(removeCue(cues, 'a').map((c) => c.id)).toEqual(['b']);
  });

  it('adds a two-second cue under a fresh id', () => {
    const random = seeded(9);
    const first = addCue([], 1_000_000.4, 'New caption', random);
    expect(first).toEqual([{ id: expect.stringMatching(/^cue-[a-z0-9]{12}$/), startUs: 1_000_000, endUs: 3_000_000, text: 'New caption' }]);
    const second = addCue(first, -5, 'x', random);
    expect(second[0]).toMatchObject({ startUs: 0, endUs: 2_000_000 });
    expect(new Set(second.map((c) => c.id)).size).toBe(2);
  });

  it('writes the cues into the document, keeping its other members and the words it read', () => {
    const read = { language: 'en', reelsTranscript: { tokens: [] }, cues: [{ startUs: 0, endUs: 5, text: 'x', words: [1] }, { id: 'k', startUs: 5, endUs: 9, text: 'y' }] };
    const cues = cuesOf(read);
    expect(cues).toEqual([{ id: 'caption-0', startUs: 0, endUs: 5, text: 'x', words: [1] }, { id: 'k', startUs: 5, endUs: 9, text: 'y' }]);
    expect(withCues(read, removeCue(cues, 'k'))).toEqual({
      language: 'en', reelsTranscript: { tokens: [] }, cues: [{ id: 'caption-0', startUs: 0, endUs: 5, text: 'x', words: [1] }],
    });
    expect(withCues(null, [cue()])).toEqual({ cues: [{ id: 'a', startUs: 1_000_000, endUs: 3_000_000, text: 'Hello' }] });
  });
});

describe('the caption asset after a save', () => {
  it('points at the new document and plays it to its new end', () => {
    const { doc, assetId } = withCaptions();
    const next = replaceCaptionDocument(doc, assetId, adopted(6_000_000));
    expect(next.assets[assetId]).toMatchObject({
      kind: 'caption', durationUs: 6_000_000, name: 'captions-2.json',
      location: { ownership: 'owned', path: '/p.vexlo/media/owned/captions-2.json' },
      fingerprint: { partialSha256: 'ef', byteLength: 77, modifiedTimeMs: 5 },
    });
    expect(captionClips(next).map(({ clip, path }) => [path, clip.timelineStartUs, clip.durationUs, clip.sourceDurationUs])).toEqual([
      ['/p.vexlo/media/owned/captions-2.json', 0, 6_000_000, 6_000_000],
    ]);
    // Shorter again: the clip ends with the document.
    const shorter = replaceCaptionDocument(next, assetId, adopted(2_000_000));
    expect(captionClips(shorter)[0].clip.durationUs).toBe(2_000_000);
    expect(doc.assets[assetId].durationUs).toBe(3_000_000);
  });

  it('leaves a clip that was cut short of the end as it was', () => {
    const { doc, assetId } = withCaptions();
    const cut = JSON.parse(JSON.stringify(doc)) as NleDocument;
    const clip = sequenceTracks(cut).find((t) => t.kind === 'caption')!.clips[0];
    clip.durationUs = clip.sourceDurationUs = 1_000_000;
    expect(captionClips(replaceCaptionDocument(cut, assetId, adopted(6_000_000)))[0].clip.durationUs).toBe(1_000_000);
  });

  it('changes nothing for an asset that is gone or no caption, and drops the clips of one with no cue left', () => {
    const { doc, assetId } = withCaptions();
    expect(replaceCaptionDocument(doc, 'missing', adopted(1))).toBe(doc);
    const video = Object.keys(doc.assets).find((id) => id !== assetId)!;
    expect(replaceCaptionDocument(doc, video, adopted(1))).toBe(doc);
    const dropped = dropCaptionAsset(doc, assetId);
    expect(captionClips(dropped)).toEqual([]);
    expect(dropped.assets[assetId]).toBeUndefined();
    expect(sequenceEnd(dropped)).toBe(10_000_000);
  });
});
