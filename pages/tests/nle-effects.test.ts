// A clip's effect stack and keyframes as the inspector edits them: the new
// effects' defaults against the documented tables, the stack edits, and the
// same document as the agent bridge's field edit makes for the same change.
import { describe, expect, it } from 'vitest';
import { addAsset, appendAsset, blankDocument, findClip, setClipFields, type NleDocument, type Obj } from '../src/nle/document/document';
import { defaultParameters, EFFECTS, shownValue } from '../src/nle/effects/effects-catalogue';
import {
  addEffect, effectList, gradientValue, moveEffect, removeEffect, setEffectEnabled, setEffectParameters,
} from '../src/nle/effects/effects-edit';
import { deleteKeyframe, keyframesOf, moveKeyframe, setInterpolation, setKeyframe, valueAt } from '../src/nle/effects/keyframes';
import { probe, seeded } from './nle-fixtures';

function oneClip(): { doc: NleDocument; clipId: string } {
  const random = seeded(5);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe(), random);
  const doc = appendAsset(added.doc, added.assetId, random);
  const clipId = (doc.tracks['video-track-1'].clips[0] as Obj).id as string;
  return { doc, clipId };
}

describe('new effects', () => {
  it.each([
    ['background', {
      enabled: true, backgroundType: 'sequence', color: '#d9eee3', gradientStart: '#d8efe4', gradientEnd: '#b8c9ff', gradientAngle: 135,
      backgroundBlur: 0, padding: 0.04, radius: 12.5, shadow: 67, borderEnabled: false, borderStyle: 'light-glass', borderWidth: 16,
    }],
    ['cursor', { showCursor: true, scale: 1.65, smoothing: 67, motionBlur: 0.4, sway: false, swayAmount: 0.4 }],
    ['click', { clicksEnabled: true, color: '#71ad91', bounce: 35, speed: 100, magnify: false }],
    ['webcam', {
      show: true, position: 'bottom-right', customPosition: false, customX: 0.85, customY: 0.85, size: 24, margin: 24, radius: 100,
      shadow: 36, footage: 'none', reactsToZoom: true, mirror: true,
    }],
    ['zoom', { scale: 1, zoomStrength: 1, centerX: 0.5, centerY: 0.5 }],
  ])('a %s effect starts with the documented defaults', (kind, expected) => {
    const { doc, clipId } = oneClip();
    const [effect] = effectList(addEffect(doc, clipId, kind, seeded(2)), clipId);
    expect(effect).toMatchObject({ kind, enabled: true, keyframes: [] });
    expect(effect.parameters).toEqual(expected);
  });

  it.each([
    ['padding', 0.5, 0.2],
    ['gradientAngle', -10, 0],
    ['gradientAngle', '90', 135],
    ['borderWidth', 100, 64],
    ['color', '#ABCDEF', '#ABCDEF'],
    ['color', '#abcdefab', '#d9eee3'],
    ['backgroundType', 'Gradient', 'sequence'],
    ['borderStyle', 'watercolor', 'watercolor'],
    ['borderStyle', 'black', 'dark-glass'],
  ])('the %s control shows %j as %j', (key, stored, shown) => {
    const spec = EFFECTS.find((e) => e.kind === 'background')!.params.find((p) => p.key === key)!;
    expect(shownValue(spec, stored)).toEqual(shown);
  });
});

describe('the stack', () => {
  it('adds, reorders, switches and removes effects', () => {
    const { doc, clipId } = oneClip();
    const random = seeded(9);
    const two = addEffect(addEffect(doc, clipId, 'background', random), clipId, 'zoom', random);
    const [bg, zoom] = effectList(two, clipId).map((e) => String(e.id));
    expect(effectList(two, clipId).map((e) => e.kind)).toEqual(['background', 'zoom']);
    const moved = moveEffect(two, clipId, zoom, -1);
    expect(effectList(moved, clipId).map((e) => e.id)).toEqual([zoom, bg]);
    expect(moveEffect(moved, clipId, zoom, -1)).toBe(moved);
    const off = setEffectEnabled(moved, clipId, bg, false);
    expect(effectList(off, clipId).find((e) => e.id === bg)?.enabled).toBe(false);
    const removed = removeEffect(off, clipId, zoom);
    expect(effectList(removed, clipId).map((e) => e.id)).toEqual([bg]);
    expect(removeEffect(removed, clipId, 'nothing')).toBe(removed);
  });

  it('sets parameters as the agent bridge\'s field edit of the same list does', () => {
    const { doc, clipId } = oneClip();
    const added = addEffect(doc, clipId, 'background', seeded(4));
    const id = String(effectList(added, clipId)[0].id);
    const values = { backgroundType: 'gradient', padding: 0.1, radius: 40, shadow: 80 };
    const mine = setEffectParameters(added, clipId, id, values);
    const list = effectList(added, clipId).map((e) => ({ ...e, parameters: { ...(e.parameters as Obj), ...values } }));
    const agent = setClipFields(added, clipId, { effects: list });
    expect(mine).toEqual(agent);
    expect(effectList(mine, clipId)[0].parameters).toMatchObject({ ...values, gradientStart: '#d8efe4' });
  });

  it('writes a gradient value that names the chosen stops and angle', () => {
    expect(gradientValue({ gradientStart: '#112233', gradientEnd: '#445566', gradientAngle: 90 })).toBe('gradient:90:#112233,#445566');
    expect(gradientValue({ gradientStart: '#112233', gradientEnd: '#445566', gradientThird: '#778899' })).toBe(
      'gradient:135:#112233,#445566,#778899',
    );
  });
});

describe('keyframes', () => {
  function zoomed(): { doc: NleDocument; clipId: string; id: string } {
    const { doc, clipId } = oneClip();
    const added = addEffect(doc, clipId, 'zoom', seeded(6));
    const id = String(effectList(added, clipId)[0].id);
    return { doc: added, clipId, id };
  }
  const effectOf = (doc: NleDocument, clipId: string) => effectList(doc, clipId)[0];

  it('keys a zoom from 1.0 at 2 s to 1.6 at 4 s and reads the values between', () => {
    const { doc, clipId, id } = zoomed();
    const keyed = setKeyframe(setKeyframe(doc, clipId, id, 'scale', 4_000_000, 1.6), clipId, id, 'scale', 2_000_000, 1);
    const effect = effectOf(keyed, clipId);
    expect(effect.keyframes).toEqual([
      {
        property: 'scale',
        keyframes: [
          { timeUs: 2_000_000, value: 1, interpolation: 'linear', easing: null },
          { timeUs: 4_000_000, value: 1.6, interpolation: 'linear', easing: null },
        ],
      },
    ]);
    expect(valueAt(effect, 'scale', 3_000_000, 1)).toBeCloseTo(1.3, 9);
    expect(valueAt(effect, 'scale', 0, 1)).toBe(1);
    expect(valueAt(effect, 'scale', 9_000_000, 1)).toBe(1.6);
    const held = setInterpolation(keyed, clipId, id, 'scale', 2_000_000, 'hold');
    expect(valueAt(effectOf(held, clipId), 'scale', 3_999_000, 1)).toBe(1);
    const eased = setInterpolation(keyed, clipId, id, 'scale', 2_000_000, 'bezier');
    expect(valueAt(effectOf(eased, clipId), 'scale', 2_500_000, 1)).toBeCloseTo(1 + 0.6 * 0.15625, 9);
  });

  it('changes the keyframe at a time instead of adding a second one', () => {
    const { doc, clipId, id } = zoomed();
    const once = setKeyframe(doc, clipId, id, 'scale', 2_000_000, 1.2);
    const twice = setKeyframe(once, clipId, id, 'scale', 2_000_000, 1.4);
    expect(keyframesOf(effectOf(twice, clipId), 'scale').map((k) => k.value)).toEqual([1.4]);
  });

  it('moves within the clip, refuses a taken time, and a last delete drops the lane', () => {
    const { doc, clipId, id } = zoomed();
    const keyed = setKeyframe(setKeyframe(doc, clipId, id, 'scale', 1_000_000, 1), clipId, id, 'scale', 3_000_000, 2);
    const limit = findClip(keyed, clipId)!.clip.durationUs;
    expect(moveKeyframe(keyed, clipId, id, 'scale', 1_000_000, 3_000_000, limit)).toBe(keyed);
    const moved = moveKeyframe(keyed, clipId, id, 'scale', 3_000_000, 99_000_000, limit);
    expect(keyframesOf(effectOf(moved, clipId), 'scale').map((k) => k.timeUs)).toEqual([1_000_000, limit]);
    const one = deleteKeyframe(moved, clipId, id, 'scale', limit);
    const none = deleteKeyframe(one, clipId, id, 'scale', 1_000_000);
    expect(effectOf(none, clipId).keyframes).toEqual([]);
  });

  it('a new effect of a kind lists every parameter it has', () => {
    for (const spec of EFFECTS) expect(Object.keys(defaultParameters(spec.kind))).toEqual(spec.params.map((p) => p.key));
  });
});
