// The inspector's speed field, the keys it offers and the fields it shows by
// a clip's kind, built on a small stand-in document and driven as a person
// would: a value typed and committed, the document and the field read back.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  activeSequence, addAsset, appendAsset, blankDocument, findClip, linkedIds, overlayAsset, sequenceTracks, splitAt, type ClipRecord, type NleDocument, type Obj,
} from '../src/nle/document/document';
import { actionForKey, keyEffect } from '../src/nle/keys/keys';
import { addTrack } from '../src/nle/timeline/tracks';
import { moveClipToTrack } from '../src/nle/timeline/track-moves';
import { clipFields } from '../src/nle/inspector/clip-fields';
import { addEffect, effectList } from '../src/nle/effects/effects-edit';
import { EffectsPanel } from '../src/nle/inspector/inspector-effects';
import { renderClipSettings } from '../src/nle/inspector/inspector-clip';
import { addTextOverlay, textOverlayOf } from '../src/nle/timeline/overlays';
import { retimeClip, setTransitionBetween } from '../src/nle/timeline/transitions';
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

describe('tracks as in the editors people know', () => {
  it('names a new track with a number no track has, whatever the ids', () => {
    const doc = recording();
    const renamed = { ...doc, tracks: { ...doc.tracks } };
    // A document made elsewhere: its main track "Video 1" under another id.
    const main = { ...renamed.tracks['video-track-1'], id: 'main' };
    delete renamed.tracks['video-track-1'];
    renamed.tracks.main = main;
    const seq = activeSequence(renamed);
    seq.trackIds = seq.trackIds.map((id) => (id === 'video-track-1' ? 'main' : id));
    const added = addTrack(addTrack(renamed, 'video'), 'video');
    // A picture put over everything takes a track of its own, named the same way.
    const over = overlayAsset(added, Object.keys(added.assets)[0], 0, seeded(6));
    const names = sequenceTracks(over).filter((t) => t.kind === 'video').map((t) => t.name);
    expect(names.sort()).toEqual(['Video 1', 'Video 2', 'Video 3', 'Video 4']);
  });

  it('drags a clip to another track of its kind, its sound along in time, and refuses another kind or a covered place', () => {
    const doc = addTrack(recording(true), 'video');
    const [first] = videoClips(doc);
    // Its sound would cover the second clip's sound 1 s later.
    expect(moveClipToTrack(doc, first.id, 'video-track-2', 1_000_000)).toBe(doc);
    const moved = moveClipToTrack(doc, first.id, 'video-track-2', 0);
    expect(moved.tracks['video-track-2'].clips.map((c) => [c.id, c.timelineStartUs])).toEqual([[first.id, 0]]);
    expect(videoClips(moved).map((c) => c.id)).not.toContain(first.id);
    const sound = findClip(moved, linkedIds(doc, first.id).find((id) => id !== first.id)!)!;
    expect([sound.track.id, sound.clip.timelineStartUs]).toEqual(['audio-track-1', 0]);
    const later = moveClipToTrack(moved, videoClips(doc)[1].id, 'video-track-2', 5_000_000);
    expect(later.tracks['video-track-2'].clips.map((c) => c.timelineStartUs)).toEqual([0, 5_000_000]);
    expect(moveClipToTrack(doc, first.id, 'audio-track-1', 0)).toBe(doc);
    // Back onto the first track at 4 s it would cover the second clip.
    expect(moveClipToTrack(moved, first.id, 'video-track-1', 4_000_000)).toBe(moved);
  });

  it('puts a picture in at no more than half the frame and never above its own size', () => {
    const cases: [number, number, number][] = [
      // width, height, scale
      [1920, 1080, 0.5],
      [3840, 2160, 0.25],
      [400, 300, 1],
    ];
    for (const [width, height, scale] of cases) {
      const random = seeded(9);
      const added = addAsset(blankDocument('T', random, new Date(0)), probe({ kind: 'image', width, height, durationUs: null as never, audioChannels: null as never }), random);
      const placed = appendAsset(added.doc, added.assetId, random);
      expect([width, (videoClips(placed)[0].transform as Obj).scaleX]).toEqual([width, scale]);
    }
  });

  it('lets go of the selected clip with Esc', () => {
    const view = { playheadUs: 0, inUs: null, outUs: null, rate: 0, zoom: 100, selected: 'clip-1' };
    const action = actionForKey({ key: 'Escape', ctrlKey: false, shiftKey: false, altKey: false, metaKey: false });
    expect(action).toBe('deselect');
    expect(keyEffect(action!, view, recording()).view.selected).toBeNull();
  });
});

describe('a new text', () => {
  // Relative luminance and contrast ratio of two sRGB colours.
  const luminance = (rgb: number[]) =>
    0.2126 * lin(rgb[0]) + 0.7152 * lin(rgb[1]) + 0.0722 * lin(rgb[2]);
  const lin = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  const hex = (h: string) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));

  it('is readable on white: its letters against its backing over white reach 4.5', () => {
    const doc = addTextOverlay(recording(), 0, 'Hello', seeded(5));
    const p = textOverlayOf(doc.tracks['overlay-track-1'].clips[0])!.parameters as Obj;
    const opacity = Number(p.backgroundOpacity);
    // The export's backing colour, laid over a white picture.
    const backing = hex('#111513').map((c) => opacity * c + (1 - opacity) * 255);
    const [a, b] = [luminance(hex(String(p.color))), luminance(backing)];
    expect((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)).toBeGreaterThanOrEqual(4.5);
  });
});
