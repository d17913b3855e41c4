import { describe, expect, it } from 'vitest';
import { addAsset, allClips, appendAsset, blankDocument, findClip, moveClip, placeAsset, sequenceTracks, type NleDocument } from '../src/nle/document/document';
import { addTextOverlay } from '../src/nle/timeline/overlays';
import { frameStartUs, placeAtPlayhead } from '../src/nle/media/media-place';
import { placeSound } from '../src/nle/media/sound-library';
import { activeSequence, overlayAsset } from '../src/nle/document/document';
import { probe, seeded } from './nle-fixtures';

// A montage of a 10 s recording with its sound (Video 1, Audio 1), a text
// overlay from 4 s, and a second recording's picture alone on Video 2 at
// 20 s; the bin also holds a still, a sound and a third recording.
function montage() {
  const random = seeded(11);
  let doc: NleDocument = blankDocument('T', random, new Date(0));
  const rec = addAsset(doc, probe(), random);
  doc = appendAsset(rec.doc, rec.assetId, random);
  doc = addTextOverlay(doc, 4_000_000, 'Title', random);
  const other = addAsset(doc, probe({ path: '/media/other.mp4', audioChannels: 0 }), random);
  doc = placeAsset(other.doc, other.assetId, 20_000_000, random, true);
  const still = addAsset(doc, probe({ path: '/media/shot.png', kind: 'image', durationUs: null }), random);
  const sound = addAsset(still.doc, probe({ path: '/media/bell.wav', kind: 'audio', durationUs: 2_000_000, width: null, height: null }), random);
  const third = addAsset(sound.doc, probe({ path: '/media/third.mp4', durationUs: 3_000_000 }), random);
  doc = third.doc;
  const clipOn = (name: string) => allClips(doc).find((e) => e.track.name === name)!.clip.id;
  return {
    doc, still: still.assetId, sound: sound.assetId, third: third.assetId,
    recording: clipOn('Video 1'), other: clipOn('Video 2'),
  };
}

describe('a media item put in at the playhead', () => {
  it('goes to the selected track where it is free, else a new one, and moves or cuts nothing', () => {
    const m = montage();
    type Case = [string, string, number, string | null, string, string[]];
    // name, asset, playhead, selected clip → the placed clip's track, and the tracks of every clip it added
    const cases: Case[] = [
      ['a still after the recording on its own track', m.still, 11_000_000, m.recording, 'Video 1', ['Video 1']],
      ['a still under the recording: a new track', m.still, 5_000_000, m.recording, 'Video 3', ['Video 3']],
      ['a still into the free stretch of the selected track', m.still, 2_000_000, m.other, 'Video 2', ['Video 2']],
      ['a still on the selected track that ends under its clip: a new track', m.still, 17_000_000, m.other, 'Video 3', ['Video 3']],
      ['a sound after the recording on its sound track', m.sound, 12_000_000, m.recording, 'Audio 1', ['Audio 1']],
      ['a sound under the recording: a new sound track', m.sound, 3_000_000, m.recording, 'Audio 2', ['Audio 2']],
      ['with no selection, the first track of its kind', m.still, 30_000_000, null, 'Video 1', ['Video 1']],
      ['a recording with sound under everything', m.third, 5_000_000, m.recording, 'Video 3', ['Video 3', 'Audio 2']],
      ['a recording with sound after the material', m.third, 40_000_000, m.recording, 'Video 1', ['Video 1', 'Audio 1']],
    ];
    const before = allClips(m.doc);
    for (const [name, asset, at, selected, wantTrack, wantAdded] of cases) {
      const { doc, clipId } = placeAtPlayhead(m.doc, asset, at, selected, seeded(5));
      const placed = clipId ? findClip(doc, clipId) : undefined;
      expect([name, placed?.track.name, placed?.clip.timelineStartUs]).toEqual([name, wantTrack, at]);
      // Every clip that was there stays as it was, where it was; none is cut.
      for (const e of before) {
        const now = findClip(doc, e.clip.id);
        expect([name, now?.track.id, now?.clip]).toEqual([name, e.track.id, e.clip]);
      }
      const added = allClips(doc).filter((e) => !before.some((b) => b.clip.id === e.clip.id));
      expect([name, added.map((e) => e.track.name)]).toEqual([name, wantAdded]);
      expect([name, added.every((e) => e.clip.timelineStartUs === at)]).toEqual([name, true]);
    }
  });

  it('puts a new picture track on top, where its picture is seen, and a new sound track last', () => {
    const m = montage();
    const { doc } = placeAtPlayhead(m.doc, m.third, 5_000_000, m.recording, seeded(5));
    const names = sequenceTracks(doc).map((t) => t.name);
    expect(names[0]).toBe('Video 3');
    expect(names[names.length - 1]).toBe('Audio 2');
  });

  it('leaves a locked track alone and puts nothing in for an unknown asset', () => {
    const m = montage();
    const locked = structuredClone(m.doc);
    findClip(locked, m.recording)!.track.locked = true;
    const placed = placeAtPlayhead(locked, m.still, 11_000_000, m.recording, seeded(5));
    expect(findClip(placed.doc, placed.clipId!)?.track.name).toBe('Video 3');
    expect(placeAtPlayhead(m.doc, 'no-such-asset', 0, null)).toEqual({ doc: m.doc, clipId: null });
    // A moved clip is found where it went: the placement reads the document it is given.
    const moved = moveClip(m.doc, m.other, 30_000_000);
    expect(findClip(placeAtPlayhead(moved, m.still, 21_000_000, m.other, seeded(5)).doc, m.other)?.clip.timelineStartUs).toBe(30_000_000);
  });
});

describe('a clip put in at a playhead between two frames', () => {
  // A ruler click leaves the playhead at any time; what is put in starts at
  // the frame on screen there, as the export's frames do.
  it('starts at the start of that frame: media, a sound from the library, a text and a template', () => {
    const m = montage();
    const seq = activeSequence(m.doc);
    seq.frameRate = { numerator: 30000, denominator: 1001 };
    const frame = 1_001_000 / 30;
    const raw = 235 * frame + 20_000; // inside frame 235
    const start = Math.floor(235 * frame);
    expect(frameStartUs(m.doc, raw)).toBe(start);
    type Case = [string, (at: number) => ReturnType<typeof placeAtPlayhead>['doc']];
    const cases: Case[] = [
      ['media from the bin', (at) => placeAtPlayhead(m.doc, m.third, at, null, seeded(5)).doc],
      ['a sound from the library', (at) => placeSound(m.doc, probe({ path: '/media/ding.wav', kind: 'audio', durationUs: 1_000_000, width: null, height: null }), at, seeded(5))],
      ['a text', (at) => addTextOverlay(m.doc, at, 'New', seeded(5))],
      ['a template, put in at the frame the panel reads', (at) => overlayAsset(m.doc, m.still, frameStartUs(m.doc, at), seeded(5))],
    ];
    const before = new Set(allClips(m.doc).map((e) => e.clip.id));
    for (const [name, place] of cases) {
      for (const at of [raw, start, start + Math.floor(frame) - 2]) {
        const added = allClips(place(at)).filter((e) => !before.has(e.clip.id));
        expect([name, at, added.length > 0]).toEqual([name, at, true]);
        expect([name, at, added.map((e) => e.clip.timelineStartUs)]).toEqual([name, at, added.map(() => start)]);
      }
    }
  });

  it('keeps a time already at the start of a frame, and a time before the first frame at 0', () => {
    const m = montage();
    activeSequence(m.doc).frameRate = { numerator: 25, denominator: 1 };
    const cases: [number, number][] = [[0, 0], [-5, 0], [40_000, 40_000], [79_998, 40_000], [80_000, 80_000], [3_999_997.6, 3_960_000]];
    for (const [at, want] of cases) expect([at, frameStartUs(m.doc, at)]).toEqual([at, want]);
  });
});
