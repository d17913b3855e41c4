import { describe, expect, it } from 'vitest';
import { addAsset, appendAsset, blankDocument, sequenceTracks, setClipFields, splitAt, type NleDocument, type Obj } from '../src/nle/document/document';
import { curveValueAt, type CurveKey } from '../src/nle/effects/keyframe-curve';
import { valueAt } from '../src/nle/effects/keyframes';
import { probe, seeded } from './nle-fixtures';

// A 10 s recording whose picture clip carries `effect`.
function keyedRecording(effect: Obj): { doc: NleDocument; id: string } {
  const random = seeded();
  const blank = blankDocument('Test', random, new Date(0));
  const added = addAsset(blank, probe(), random);
  const doc = appendAsset(added.doc, added.assetId, random);
  const id = sequenceTracks(doc).find((t) => t.kind === 'video')!.clips[0].id;
  return { doc: setClipFields(doc, id, { effects: [effect] }), id };
}

const E = { x1: 0.22, y1: 1, x2: 0.36, y2: 1 };
const key = (timeUs: number, value: unknown, interpolation = 'linear', extra: Obj = {}) => ({ timeUs, value, interpolation, ...extra });

// Every kind of keyed property a clip holds: an imported zoom (eased, with
// ids), a transform's position and opacity, an effect parameter with
// handles, a hold, a colour text, and cuts before, after and on keys.
const CASES: { name: string; kind: string; property: string; keys: CurveKey[]; cutUs: number }[] = [
  { name: 'imported zoom scale inside its ease', kind: 'zoom', property: 'scale', cutUs: 1_200_000, keys: [
    key(0, 1, 'bezier', { id: 'zoom-scale-start-1', easing: E }), key(1_000_000, 1, 'bezier', { id: 'zoom-scale-lead-0-1', easing: E }),
    key(1_400_000, 1.5, 'bezier', { id: 'zoom-scale-in-0-1', easing: E }), key(3_600_000, 1.5, 'bezier', { id: 'zoom-scale-hold-0-1', easing: E }),
    key(4_000_000, 1, 'bezier', { id: 'zoom-scale-out-0-1', easing: E })] },
  { name: 'zoom scale eased from 0 to 8 s', kind: 'zoom', property: 'scale', cutUs: 3_000_000, keys: [
    key(0, 1, 'bezier', { easing: E }), key(8_000_000, 2, 'bezier', { easing: E })] },
  { name: 'zoom centre, linear', kind: 'zoom', property: 'centerX', cutUs: 5_000_000, keys: [key(1_000_000, 0.2), key(9_000_000, 0.8)] },
  { name: 'position', kind: 'transform', property: 'positionX', cutUs: 4_000_000, keys: [key(0, -300), key(2_000_000, 0), key(7_000_000, 500)] },
  { name: 'opacity, smooth step', kind: 'transform', property: 'opacity', cutUs: 6_500_000, keys: [key(5_000_000, 0, 'bezier'), key(8_000_000, 1)] },
  { name: 'effect parameter with handles', kind: 'blur', property: 'amount', cutUs: 2_500_000, keys: [
    key(1_000_000, 0, 'bezier', { tangents: { out: { slope: 0, weight: 0.5 } } }),
    key(5_000_000, 20, 'linear', { tangents: { in: { slope: 0, weight: 0.25 } } })] },
  { name: 'held value', kind: 'transform', property: 'rotation', cutUs: 3_000_000, keys: [key(1_000_000, 10, 'hold'), key(6_000_000, 90)] },
  { name: 'colour text', kind: 'background', property: 'color', cutUs: 5_000_000, keys: [key(0, '#ff0000', 'hold'), key(8_000_000, '#00ff00')] },
  { name: 'cut before the first key', kind: 'transform', property: 'scaleX', cutUs: 2_000_000, keys: [key(4_000_000, 1), key(6_000_000, 2)] },
  { name: 'cut after the last key', kind: 'zoom', property: 'scale', cutUs: 7_000_000, keys: [key(1_000_000, 1), key(3_000_000, 1.8)] },
  { name: 'cut on a key', kind: 'zoom', property: 'scale', cutUs: 4_000_000, keys: [key(1_000_000, 1), key(4_000_000, 2), key(8_000_000, 1)] },
];

const tracksOf = (clip: object) => ((clip as { effects?: unknown }).effects as { keyframes: { property: string; keyframes: CurveKey[] }[] }[])[0].keyframes[0].keyframes;

describe('splitting a clip with keyed properties', () => {
  for (const c of CASES)
    it(`keeps the curve on both halves: ${c.name}`, () => {
      const effect = { id: 'fx', kind: c.kind, enabled: true, parameters: {}, keyframes: [{ property: c.property, keyframes: c.keys }] } as unknown as Obj;
      const { doc } = keyedRecording(effect);
      const split = splitAt(doc, c.cutUs, undefined, seeded(3));
      const [a, b] = sequenceTracks(split).find((t) => t.kind === 'video')!.clips;
      expect(a.durationUs).toBe(c.cutUs);
      const first = tracksOf(a);
      const second = tracksOf(b);
      const atCut = curveValueAt(c.keys, c.cutUs);
      // A key at the cut on both halves, with the curve's value there.
      expect(first[first.length - 1].timeUs).toBe(c.cutUs);
      expect(second[0].timeUs).toBe(0);
      for (const k of [first[first.length - 1], second[0]])
        if (typeof atCut === 'number') expect(k.value as number).toBeCloseTo(atCut, 6);
        else expect(k.value).toBe(atCut);
      expect(first.every((k) => k.timeUs >= 0 && k.timeUs <= a.durationUs)).toBe(true);
      expect(second.every((k) => k.timeUs >= 0 && k.timeUs <= b.durationUs)).toBe(true);
      // Each half draws what the whole clip drew at the same moment.
      const whole = { keyframes: [{ property: c.property, keyframes: c.keys }] } as unknown as Obj;
      const half = (keys: CurveKey[]) => ({ keyframes: [{ property: c.property, keyframes: keys }] }) as unknown as Obj;
      for (let t = 0; t <= 10_000_000; t += 100_000) {
        const [keys, local] = t < c.cutUs ? [first, t] : [second, t - c.cutUs];
        const want = curveValueAt(c.keys, t);
        if (typeof want === 'number') {
          expect(curveValueAt(keys, local) as number).toBeCloseTo(want, 4);
          const usesHandles = c.keys.some((k) => k.tangents);
          if (!usesHandles) expect(valueAt(half(keys), c.property, local, NaN)).toBeCloseTo(valueAt(whole, c.property, t, NaN), 4);
        } else expect(curveValueAt(keys, local)).toBe(want);
      }
      // Added keys get ids of their own where the keys have them.
      const ids = [...first, ...second].map((k) => k.id).filter((id) => id !== undefined);
      if (c.keys[0].id !== undefined) expect(new Set(ids.filter((id) => String(id).startsWith('key-'))).size).toBe(2);
    });
});
