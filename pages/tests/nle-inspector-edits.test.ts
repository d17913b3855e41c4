// The inspector's speed field, the keys it offers and the fields it shows by
// a clip's kind, built on a small stand-in document and driven as a person
// would: a value typed and committed, the document and the field read back.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { addAsset, appendAsset, blankDocument, findClip, splitAt, type ClipRecord, type NleDocument, type Obj } from '../src/nle/document';
import { clipFields } from '../src/nle/clip-fields';
import { addEffect, effectList } from '../src/nle/effects-edit';
import { EffectsPanel } from '../src/nle/inspector-effects';
import { renderClipSettings } from '../src/nle/inspector-clip';
import { addTextOverlay, textOverlayOf } from '../src/nle/overlays';
import { retimeClip, setTransitionBetween } from '../src/nle/transitions';
import { FakeElement, installFakeDocument } from './nle-fake-dom';
import { probe, seeded } from './nle-fixtures';

let restore: () => void;
beforeAll(() => (restore = installFakeDocument()));
afterAll(() => restore());

// A ten-second recording as one clip, or cut at 5 s into two.
function recording(cut = false): NleDocument {
  const random = seeded(7);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe(), random);
  const doc = appendAsset(added.doc, added.assetId, random);
  return cut ? splitAt(doc, 5_000_000, undefined, seeded(8)) : doc;
}
const videoClips = (doc: NleDocument) => doc.tracks['video-track-1'].clips;

// The clip settings of `clip` as the inspector draws them, with an edit
// that takes what its rule gives back, as the session does.
function clipSettings(doc: NleDocument, clip: ClipRecord) {
  const holder = { doc };
  const parent = new FakeElement('div');
  const found = findClip(doc, clip.id)!;
  renderClipSettings(parent as unknown as HTMLElement, {
    doc, clip, has: clipFields(doc, clip, found.track.kind), sound: found.track.kind === 'audio', language: 'en',
    edit: async (apply) => {
      holder.doc = apply(holder.doc);
    },
  });
  const field = (key: string) => parent.find((e) => e.dataset.focusKey === key);
  return { holder, field };
}

async function commit(input: FakeElement, value: string): Promise<void> {
  input.value = value;
  input.fire('change');
  await new Promise((r) => setTimeout(r, 0));
}

describe('the speed field', () => {
  it('takes 1.5 on the last clip of its track and makes it shorter', async () => {
    const doc = recording();
    const { holder, field } = clipSettings(doc, videoClips(doc)[0]);
    await commit(field('clip:speed')!, '1.5');
    const c = videoClips(holder.doc)[0];
    expect(c.speed).toBe(1.5);
    expect(c.durationUs).toBeLessThan(10_000_000);
    expect(Math.abs(c.durationUs - 6_666_667)).toBeLessThanOrEqual(1);
    expect(c.sourceDurationUs).toBeLessThanOrEqual(10_000_000);
    expect(field('clip:speed')!.value).toBe('1.5');
  });

  it('puts a refused speed back: slower, the first clip would cover the second', async () => {
    const doc = recording(true);
    const { holder, field } = clipSettings(doc, videoClips(doc)[0]);
    await commit(field('clip:speed')!, '0.5');
    expect(holder.doc).toBe(doc);
    expect(field('clip:speed')!.value).toBe('1');
  });

  it.each([
    ['faster first clip', 0, 2],
    ['slower last clip', 1, 0.5],
  ])('keeps the transition\'s length: %s', (_name, index, speed) => {
    const cut = recording(true);
    const [first, second] = videoClips(cut);
    const dissolved = setTransitionBetween(cut, first.id, 'cross-dissolve', 500_000);
    const clip = videoClips(dissolved)[index];
    const retimed = retimeClip(dissolved, clip.id, speed);
    expect(retimed).not.toBe(dissolved);
    const after = videoClips(retimed);
    expect((after[0].transitionOut as Obj).durationUs).toBe(500_000);
    expect((after[1].transitionIn as Obj).durationUs).toBe(500_000);
    expect(after.find((c) => c.id === clip.id)!.speed).toBe(speed);
    expect([first.id, second.id]).toContain(clip.id);
  });
});

describe('the keys the inspector offers', () => {
  // The parameters each effect shows with a key button beside it.
  function keyed(doc: NleDocument, clipId: string): Record<string, string[]> {
    const parent = new FakeElement('div');
    new EffectsPanel().render(parent as unknown as HTMLElement, {
      doc, clipId, clipStartUs: 0, durationUs: 10_000_000, playhead: () => 0, fps: 30, language: 'en',
      edit: () => undefined, seek: () => undefined, refuse: () => undefined,
    });
    const out: Record<string, string[]> = {};
    for (const li of parent.all().filter((e) => e.tagName === 'li'))
      out[li.dataset.kind] = li.all()
        .filter((row) => row.dataset.param && row.all().some((b) => b.classList.contains('nle-key-toggle')))
        .map((row) => row.dataset.param);
    return out;
  }

  it('keys only what the export animates: nothing of the background card, webcam frame or zoom strength', () => {
    let doc = recording();
    const id = videoClips(doc)[0].id;
    for (const kind of ['background', 'zoom', 'cursor', 'click', 'webcam']) doc = addEffect(doc, id, kind, seeded(4));
    expect(keyed(doc, id)).toEqual({
      background: [],
      zoom: ['scale', 'centerX', 'centerY'],
      cursor: ['scale', 'smoothing', 'motionBlur'],
      click: ['bounce', 'speed'],
      webcam: [],
    });
    expect(effectList(doc, id)).toHaveLength(5);
  });
});

describe('fields by clip kind', () => {
  it.each([
    ['a video clip', 'video', ['clip:speed', 'clip:pan']],
    ['a sound clip', 'audio', ['clip:speed', 'clip:pan', 'clip:fadeIn']],
    ['a text clip', 'text', []],
  ])('%s shows its own', (_name, kind, want) => {
    const base = recording();
    const doc = kind === 'text' ? addTextOverlay(base, 0, 'Hi', seeded(5)) : base;
    const clip =
      kind === 'text'
        ? doc.tracks['overlay-track-1'].clips.find((c) => textOverlayOf(c))!
        : doc.tracks[kind === 'audio' ? 'audio-track-1' : 'video-track-1'].clips[0];
    const { field } = clipSettings(doc, clip);
    for (const key of ['clip:speed', 'clip:pan', 'clip:fadeIn']) expect([key, !!field(key)]).toEqual([key, want.includes(key)]);
  });
});
