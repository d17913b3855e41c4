// The editor's marks on the picture and the timeline and the words beside
// them: where a tracked point stands on the preview and where a press
// there lands in the clip's pixels; the clips and stored series the
// Tracking panel names; the zooms and clicks of the "Cursor & clicks"
// lane; a tooltip kept inside the window; Ctrl+A; a template's title.
import { describe, expect, it } from 'vitest';
import { addAsset, appendAsset, blankDocument, setClipFields, type ClipRecord, type NleDocument } from '../src/nle/document/document';
import { frameNear } from '../src/nle/tracking/tracking-overlay';
import { pictureMapping } from '../src/nle/tracking/picture-mapping';
import type { EvaluatedLayer } from '../src/nle/preview/preview';
import { clipLabel, seriesLabel, trackerOfHeader } from '../src/nle/tracking/tracking-labels';
import { encodeSeries } from '../src/nle/tracking/tracking-series';
import { clickTimes, onTimeline, telemetryOf, zoomSpans } from '../src/nle/timeline/telemetry-lane';
import { tipPlace } from '../src/nle/tooltips';
import { isSelectAll } from '../src/nle/keys/field-keys';
import { templateTitle } from '../src/nle/motion/motion-panel';
import { withMotionAsset } from '../src/nle/agent/agent';
import { probe, seeded } from './nle-fixtures';

function twoRecordings(): { doc: NleDocument; first: ClipRecord; second: ClipRecord } {
  const random = seeded(5);
  let doc = blankDocument('Test', random, new Date(0));
  const a = addAsset(doc, probe({ durationUs: 4_000_000, width: 640, height: 360 }), random);
  doc = appendAsset(a.doc, a.assetId, random);
  doc = appendAsset(doc, a.assetId, random);
  const [first, second] = doc.tracks['video-track-1'].clips;
  for (const c of [first, second]) c.name = 'Recording';
  return { doc, first, second };
}

// A layer as the program evaluates it: the matrix of placement and zoom,
// the crop (with the zoom's window), the card's effect.
function layerOf(clip: ClipRecord, matrix: number[], crop = { top: 0, right: 0, bottom: 0, left: 0 }, padding?: number): EvaluatedLayer {
  const effects = padding === undefined ? [] : [{ id: 'bg', kind: 'background', parameters: { padding } }];
  return { clipId: clip.id, trackId: 'video-track-1', assetId: clip.assetId, trackKind: 'video', sourceTimeUs: 0, opacity: 1, matrix, crop, effects };
}

describe('the tracked point on the preview', () => {
  const turned = (deg: number, s: number, x: number, y: number) => {
    const t = (deg * Math.PI) / 180;
    return [Math.cos(t) * s, -Math.sin(t) * s, x, Math.sin(t) * s, Math.cos(t) * s, y, 0, 0, 1];
  };
  it.each([
    ['the picture fitted at three times its size', turned(0, 3, 0, 0), undefined, undefined],
    ['moved, shrunk and turned', turned(30, 0.5, -200, 120), undefined, undefined],
    ['zoomed twice into its middle, in a card', turned(0, 2, 0, 0), { top: 0.25, right: 0.25, bottom: 0.25, left: 0.25 }, 0.1],
    ['cropped, turned and in a card', turned(-15, 1.2, 40, -30), { top: 0.1, right: 0.3, bottom: 0, left: 0.05 }, 0.04],
  ])('a press lands back on the point drawn (%s)', (_name, matrix, crop, padding) => {
    const { doc, first } = twoRecordings();
    const map = pictureMapping(doc, layerOf(first, matrix, crop, padding), { width: 640, height: 360 });
    const [x, y] = map.toAsset(map.toSequence([224, 164]));
    expect(x).toBeCloseTo(224, 6);
    expect(y).toBeCloseTo(164, 6);
  });

  it.each([
    // Unzoomed, uncropped, no card: the picture's middle on the clip's centre.
    ['placed', [2, 0, 100, 0, 2, -50, 0, 0, 1], undefined, undefined, [320, 180], [1060, 490]],
    ['placed, its corner', [2, 0, 100, 0, 2, -50, 0, 0, 1], undefined, undefined, [0, 0], [1060 - 640, 490 - 360]],
    // Zoomed twice into the middle half: the window's corner (160, 90) at
    // twice its distance, the card's padding of 0.1 leaving 0.8 of it.
    ['zoomed in a card', [2, 0, 0, 0, 2, 0, 0, 0, 1], { top: 0.25, right: 0.25, bottom: 0.25, left: 0.25 }, 0.1, [160, 90], [960 - 160 * 2 * 0.8, 540 - 90 * 2 * 0.8]],
    // The crop's window off the middle: what it keeps stands at the centre.
    ['a window to the right', [3, 0, 0, 0, 3, 0, 0, 0, 1], { top: 0, right: 0, bottom: 0.5, left: 0.5 }, undefined, [480, 90], [960, 540]],
  ])('puts the clip pixel where the frame shows it (%s)', (_name, matrix, crop, padding, media, onFrame) => {
    const { doc, first } = twoRecordings();
    const map = pictureMapping(doc, layerOf(first, matrix, crop, padding), { width: 640, height: 360 });
    const [x, y] = map.toSequence(media as [number, number]);
    expect(x).toBeCloseTo(onFrame[0], 6);
    expect(y).toBeCloseTo(onFrame[1], 6);
  });

  it('takes a press outside the part of the clip the frame shows as off the picture', () => {
    const { doc, first } = twoRecordings();
    const map = pictureMapping(doc, layerOf(first, [2, 0, 0, 0, 2, 0, 0, 0, 1], { top: 0.25, right: 0.25, bottom: 0.25, left: 0.25 }), { width: 640, height: 360 });
    expect(map.shows(map.toAsset([960, 540]))).toBe(true);
    expect(map.shows(map.toAsset([10, 10]))).toBe(false);
  });

  it('draws a switched off card as none', () => {
    const { doc, first } = twoRecordings();
    const layer = layerOf(first, [1, 0, 0, 0, 1, 0, 0, 0, 1]);
    layer.effects = [{ kind: 'background', parameters: { enabled: false, padding: 0.2 } }];
    expect(pictureMapping(doc, layer, { width: 640, height: 360 }).toSequence([0, 0])).toEqual([960 - 320, 540 - 180]);
    layer.effects = [{ kind: 'background', parameters: {} }];
    // The card's own default padding, 0.04 of a side.
    expect(pictureMapping(doc, layer, { width: 640, height: 360 }).toSequence([0, 0])[0]).toBeCloseTo(960 - 320 * 0.92, 6);
  });

  it('marks the frame nearest the playhead', () => {
    const frames = [0, 33_333, 66_667].map((timeUs, k) => ({ timeUs, score: 1, points: [{ x: k, y: k }] }));
    expect(frameNear(frames, 40_000)?.points[0].x).toBe(1);
    expect(frameNear(frames, 1e9)?.points[0].x).toBe(2);
  });
});

describe("the Tracking panel's words", () => {
  it('tells two clips of one recording apart by start and track, their stored names kept', () => {
    const { doc, first, second } = twoRecordings();
    expect(clipLabel(doc, first, 'en')).toBe('Recording · 00:00:00.00 · Video 1');
    expect(clipLabel(doc, second, 'en')).toBe('Recording · 00:00:04.00 · Video 1');
    expect(clipLabel(doc, second, 'ru')).toBe('Запись · 00:00:04.00 · Видео 1');
    expect(second.name).toBe('Recording');
  });

  it('names a stored series by what was followed: a point stored under the kind of an object', () => {
    const { doc, first } = twoRecordings();
    const header = { tracker: 'point' as const, modelId: null, assetId: first.assetId, width: 640, height: 360, pointsPerFrame: 1, startUs: 0, endUs: 0 };
    const bytes = encodeSeries(header, [{ timeUs: 0, score: 1, points: [{ x: 1, y: 2 }] }]);
    const tracker = trackerOfHeader(bytes.buffer);
    expect(tracker).toBe('point');
    expect(seriesLabel(doc, { assetId: first.assetId, kind: 'objects' }, tracker, 'en')).toBe('Recording · 00:00:00.00 · Video 1 · A point');
    expect(seriesLabel(doc, { assetId: first.assetId, kind: 'objects' }, null, 'uk')).toBe("Запис · 00:00:00.00 · Відео 1 · Об'єкт");
    expect(trackerOfHeader(new ArrayBuffer(8))).toBeNull();
  });
});

describe('the Cursor & clicks lane', () => {
  const zoom = (keys: [number, number][]) => ({
    id: 'z', kind: 'zoom', enabled: true, parameters: { telemetryAssetId: 'tele' },
    keyframes: [{ property: 'scale', keyframes: keys.map(([timeUs, value], i) => ({ id: `k${i}`, timeUs, value, interpolation: 'linear', easing: null })) }],
  });

  it('draws each zoom from its rise to its return, on the timeline', () => {
    const { doc, second } = twoRecordings();
    const clip = { ...second, effects: [zoom([[0, 1], [1_000_000, 1.5], [2_000_000, 1], [3_000_000, 2]])] } as ClipRecord;
    expect(zoomSpans(clip)).toEqual([
      { startUs: 5_000_000, endUs: 6_000_000, scale: 1.5 },
      { startUs: 7_000_000, endUs: 8_000_000, scale: 2 },
    ]);
    expect(zoomSpans({ ...clip, effects: [{ ...zoom([[0, 2]]), enabled: false }] } as ClipRecord)).toEqual([]);
    expect(telemetryOf({ ...doc, assets: { ...doc.assets, tele: { id: 'tele', kind: 'telemetry' } } }, clip)).toBe('tele');
    expect(telemetryOf(doc, clip)).toBeNull();
  });

  it('draws an imported automatic zoom as one band over the whole zoom, its ramps in it', () => {
    const { second } = twoRecordings();
    // The import's keys: 1 until the zoom, eased to its scale within 0.4 s,
    // held, and back to 1 at its end; two zooms apart, and two joined.
    const cases: { keys: [number, number][]; spans: [number, number, number][] }[] = [
      {
        keys: [[0, 1], [500_000, 1], [900_000, 1.5], [1_600_000, 1.5], [2_000_000, 1], [2_500_000, 1], [2_900_000, 2], [3_600_000, 2], [4_000_000, 1]],
        spans: [[4_500_000, 6_000_000, 1.5], [6_500_000, 8_000_000, 2]],
      },
      {
        keys: [[0, 1], [500_000, 1], [900_000, 1.5], [2_000_000, 1.5], [2_400_000, 1.8], [3_600_000, 1.8], [4_000_000, 1]],
        spans: [[4_500_000, 8_000_000, 1.8]],
      },
    ];
    for (const c of cases) {
      const clip = { ...second, effects: [zoom(c.keys)] } as ClipRecord;
      expect(zoomSpans(clip)).toEqual(c.spans.map(([startUs, endUs, scale]) => ({ startUs, endUs, scale })));
    }
  });

  it("puts a click at its time through the clip that shows it, none outside", () => {
    const { second } = twoRecordings();
    const trimmed = { ...second, sourceStartUs: 1_000_000, sourceDurationUs: 2_000_000, speed: 2 } as ClipRecord;
    expect(clickTimes({ clicks: [{ timeMs: 1500, x: 0, y: 0, button: 'left' }, { timeMs: 'x' }] })).toEqual([1_500_000]);
    expect(clickTimes(null)).toEqual([]);
    expect(onTimeline(trimmed, 1_500_000)).toBe(4_000_000 + 250_000);
    expect(onTimeline(trimmed, 500_000)).toBeNull();
    expect(onTimeline(trimmed, 3_000_000)).toBeNull();
  });
});

describe('a tooltip', () => {
  const view = { width: 1440, height: 900 };
  it.each([
    ['below its element, centred', { left: 600, top: 100, width: 40, height: 20 }, { left: 520, top: 124 }],
    ['moved in from the right edge', { left: 1420, top: 100, width: 20, height: 20 }, { left: 1236, top: 124 }],
    ['moved in from the left edge', { left: 0, top: 100, width: 20, height: 20 }, { left: 4, top: 124 }],
    ['above where the window ends below', { left: 600, top: 870, width: 40, height: 20 }, { left: 520, top: 806 }],
  ])('%s', (_name, at, want) => expect(tipPlace(at, { width: 200, height: 60 }, view)).toEqual(want));
});

describe('Ctrl+A and a template title', () => {
  it.each([
    [{ key: 'a', ctrlKey: true, metaKey: false, altKey: false, shiftKey: false }, true],
    [{ key: 'A', ctrlKey: true, metaKey: false, altKey: false, shiftKey: false }, true],
    [{ key: 'a', ctrlKey: true, metaKey: false, altKey: false, shiftKey: true }, false],
    [{ key: 'a', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false }, false],
  ])('select all for %o: %s', (e, want) => expect(isSelectAll(e)).toBe(want));

  it("names a placed template by its title, and a render again keeps the name", () => {
    const t = { id: 'arrow-callout', name: { en: 'Numbered arrow', ru: 'Стрелка с номером' }, defaultDurationMs: 3000, sizes: [], params: [] };
    expect(templateTitle(t, 'ru')).toBe('Стрелка с номером');
    expect(templateTitle(t, 'uk')).toBe('Numbered arrow');
    expect(templateTitle({ ...t, name: {} }, 'en')).toBe('arrow-callout');
    const random = seeded(9);
    const doc = blankDocument('Test', random, new Date(0));
    const motion = { templateId: 'arrow-callout', params: {}, durationUs: 3_000_000, width: 1920, height: 1080 };
    const render = { jobId: 'j', renderHash: 'h', probe: probe({ path: '/p/master.mov' }) };
    const placed = withMotionAsset(doc, 'motion-1', motion, render, 'Numbered arrow');
    expect(placed.assets['motion-1'].name).toBe('Numbered arrow');
    expect(withMotionAsset(placed, 'motion-1', motion, render).assets['motion-1'].name).toBe('Numbered arrow');
  });
});
