// The agent's commands for the inspector's and track list's edits: the same
// changes made through them and through the page's own edits give the same
// document, ids aside; malformed commands are refused with their codes.
import { describe, expect, it } from 'vitest';
import { editCommand } from '../src/nle/agent/agent-edits';
import { addAsset, appendAsset, blankDocument, splitAt, type NleDocument, type Obj } from '../src/nle/document/document';
import { addEffect, effectList, setEffectValues } from '../src/nle/effects/effects-edit';
import { setKeyframe } from '../src/nle/effects/keyframes';
import { addTextOverlay } from '../src/nle/timeline/overlays';
import { setTrackFlag } from '../src/nle/timeline/tracks';
import { retimeClip, setTransitionBetween } from '../src/nle/timeline/transitions';
import { probe, seeded } from './nle-fixtures';

function twoClips(): NleDocument {
  const random = seeded(3);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe({ durationUs: 10_000_000 }), random);
  return splitAt(appendAsset(added.doc, added.assetId, random), 5_000_000, undefined, random);
}

const clips = (doc: NleDocument) => doc.tracks['video-track-1'].clips as Obj[];

// Ids renamed in the order they are first met, so two documents made with
// other random ids compare field for field.
function withoutIds(doc: NleDocument): unknown {
  const names = new Map<string, string>();
  const text = JSON.stringify(doc);
  for (const m of text.matchAll(/"(?:id|assetId|linkedGroupId)":"([^"]+)"/g)) if (!names.has(m[1])) names.set(m[1], `#${names.size}`);
  return JSON.parse(text.replace(/"([^"]*)"/g, (all, s: string) => (names.has(s) ? `"${names.get(s)}"` : all)));
}

function run(doc: NleDocument, ...commands: Obj[]): NleDocument {
  return commands.reduce<NleDocument>((d, c) => {
    const next = editCommand(d, c);
    if (!next) throw new Error(`not an edit command: ${String(c.type)}`);
    return next;
  }, doc);
}

describe('the agent\'s edit commands', () => {
  it('make the document the page\'s edits make', () => {
    const start = twoClips();
    const [a, b] = clips(start).map((c) => String(c.id));
    let page = addEffect(start, a, 'background');
    const bg = String(effectList(page, a)[0].id);
    page = setEffectValues(page, a, bg, { backgroundType: 'gradient' });
    page = setEffectValues(page, a, bg, { gradientStart: '#ff3366', padding: 0.1 });
    page = addEffect(page, a, 'zoom');
    const zoom = String(effectList(page, a)[1].id);
    page = setKeyframe(setKeyframe(page, a, zoom, 'scale', 2_000_000, 1), a, zoom, 'scale', 4_000_000, 1.6);
    page = setTransitionBetween(page, a, 'cross-dissolve', 500_000);
    page = retimeClip(page, b, 2);
    page = setTrackFlag(page, 'audio-track-1', 'muted', true);
    page = addTextOverlay(page, 1_000_000, 'Text');

    let agent = run(start, { type: 'addEffect', clipId: a, kind: 'background' });
    const bg2 = String(effectList(agent, a)[0].id);
    agent = run(
      agent,
      { type: 'setEffect', clipId: a, effectId: bg2, parameters: { backgroundType: 'gradient' } },
      { type: 'setEffect', clipId: a, effectId: bg2, parameters: { gradientStart: '#ff3366', padding: 0.1 } },
      { type: 'addEffect', clipId: a, kind: 'zoom' },
    );
    const zoom2 = String(effectList(agent, a)[1].id);
    agent = run(
      agent,
      { type: 'setKeyframe', clipId: a, effectId: zoom2, property: 'scale', timeUs: 2_000_000, value: 1 },
      { type: 'setKeyframe', clipId: a, effectId: zoom2, property: 'scale', timeUs: 4_000_000, value: 1.6 },
      { type: 'setTransition', clipId: a, kind: 'cross-dissolve', durationUs: 500_000 },
      { type: 'retime', clipId: b, speed: 2 },
      { type: 'setTrack', trackId: 'audio-track-1', flag: 'muted', value: true },
      { type: 'addText', atUs: 1_000_000, text: 'Text' },
    );
    expect(withoutIds(agent)).toEqual(withoutIds(page));
    expect(String(effectList(agent, a)[0].parameters && (effectList(agent, a)[0].parameters as Obj).backgroundValue)).toBe(
      'gradient:135:#ff3366,#b8c9ff',
    );
  });

  it.each<[string, Obj, string]>([
    ['an unknown effect kind', { type: 'addEffect', clipId: 'CLIP', kind: 'sparkle' }, 'INVALID_REQUEST'],
    ['a missing clip', { type: 'addEffect', clipId: 'nope', kind: 'zoom' }, 'NOT_FOUND'],
    ['a missing effect', { type: 'setEffect', clipId: 'CLIP', effectId: 'nope', parameters: {} }, 'NOT_FOUND'],
    ['a keyframe without a value', { type: 'setKeyframe', clipId: 'CLIP', effectId: 'EFFECT', property: 'scale', timeUs: 0 }, 'INVALID_REQUEST'],
    ['an unknown interpolation', { type: 'setKeyframe', clipId: 'CLIP', effectId: 'EFFECT', property: 'scale', timeUs: 0, value: 1, interpolation: 'wobble' }, 'INVALID_REQUEST'],
    ['an unknown transition', { type: 'setTransition', clipId: 'CLIP', kind: 'wipe', durationUs: 1 }, 'INVALID_REQUEST'],
    ['a speed out of range', { type: 'retime', clipId: 'CLIP', speed: 0 }, 'INVALID_REQUEST'],
    ['a missing track', { type: 'setTrack', trackId: 'nope', flag: 'muted', value: true }, 'NOT_FOUND'],
    ['an unknown track flag', { type: 'setTrack', trackId: 'audio-track-1', flag: 'loud', value: true }, 'INVALID_REQUEST'],
    ['a text that is not one', { type: 'addText', atUs: 0, text: 5 }, 'INVALID_REQUEST'],
  ])('refuse %s', (_name, command, code) => {
    const withZoom = addEffect(twoClips(), String(clips(twoClips())[0].id), 'zoom');
    const clipId = String(clips(withZoom)[0].id);
    const effectId = String(effectList(withZoom, clipId)[0].id);
    const c = JSON.parse(JSON.stringify(command).replace('"CLIP"', JSON.stringify(clipId)).replace('"EFFECT"', JSON.stringify(effectId)));
    expect(() => editCommand(withZoom, c)).toThrow(expect.objectContaining({ code }));
  });

  it('leave other kinds to the field edits', () => expect(editCommand(twoClips(), { type: 'split' })).toBeNull());
});
