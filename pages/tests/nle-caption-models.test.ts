import { describe, expect, it } from 'vitest';
import { captionsAt, megabytes, modelsOf, percentOf, speechSource } from '../src/nle/captions/caption-models';
import { localModelTexts } from '../src/nle/captions/caption-model-names';
import { moveClip, sequenceTracks } from '../src/nle/document/document';
import { addAsset, appendAsset, blankDocument } from '../src/nle/document/document';
import { probe, seeded } from './nle-fixtures';

describe('caption models', () => {
  it('reads the program list and leaves out entries without an id', () => {
    const reply = [
      { id: 'tiny', name: 'Whisper tiny', description: 'fast', byteLength: 77_691_713, sha1: 'x', downloaded: true, path: '/m/tiny' },
      { id: 'base', name: '', byteLength: -1, downloaded: 'yes' },
      { name: 'no id' },
      null,
    ];
    expect(modelsOf(reply)).toEqual([
      { id: 'tiny', name: 'Whisper tiny', description: 'fast', byteLength: 77_691_713, downloaded: true },
      { id: 'base', name: 'base', description: '', byteLength: 0, downloaded: false },
    ]);
    expect(modelsOf({ models: [] })).toEqual([]);
  });

  it.each([
    [77_691_713, '78'],
    [3_094_623, '3.1'],
    [0, '0.0'],
    [1_550_000_000, '1550'],
  ])('writes %i bytes as %s MB', (bytes, shown) => expect(megabytes(bytes)).toBe(shown));

  it.each([
    [{ phase: 'running', completed: 50, total: 200 }, 25],
    [{ phase: 'running', completed: 5, total: 0 }, 0],
    [{ phase: 'running', completed: 300, total: 200 }, 100],
    [{ phase: 'completed', completed: 0, total: 0 }, 100],
  ])('shows %o as %i percent', (job, percent) => expect(percentOf({ jobId: 'j', kind: 'k', ...job })).toBe(percent));
});

describe('the speech recognition listens to', () => {
  const random = seeded(3);
  const silent = probe({ path: '/media/screen.mp4', audioChannels: 0 });
  const talk = probe({ path: '/media/talk.wav', kind: 'audio', durationUs: 4_000_000, width: null, height: null });

  it('the selected clip when it has sound, else the first clip that has', () => {
    const empty = blankDocument('E', random, new Date(0));
    expect(speechSource(empty, null)).toBeNull();
    const a = addAsset(empty, silent, random);
    const b = addAsset(a.doc, talk, random);
    let both = appendAsset(b.doc, a.assetId, random);
    both = appendAsset(both, b.assetId, random);
    const clips = Object.values(both.tracks).flatMap((t) => t.clips);
    const silentClip = clips.find((c) => c.assetId === a.assetId)!;
    expect(speechSource(both, silentClip.id)).toEqual({ assetPath: '/media/talk.wav', durationUs: 4_000_000, atUs: 0 });
    expect(speechSource(both, null)).toEqual({ assetPath: '/media/talk.wav', durationUs: 4_000_000, atUs: 0 });
    const onlySilent = appendAsset(a.doc, a.assetId, random);
    expect(speechSource(onlySilent, null)).toBeNull();
  });
});

describe('generated captions on the timeline', () => {
  const random = seeded(4);
  const talk = probe({ path: '/media/talk.wav', kind: 'audio', durationUs: 4_000_000, width: null, height: null });
  const adopted = {
    path: '/p.vexlo/media/owned/captions-1.json',
    cueCount: 2,
    durationUs: 2_600_000,
    fingerprint: probe({ path: '/p.vexlo/media/owned/captions-1.json', kind: 'caption' }),
  };

  it('start where the spoken asset starts on the timeline', () => {
    const a = addAsset(blankDocument('T', random, new Date(0)), talk, random);
    const placed = appendAsset(a.doc, a.assetId, random);
    const clip = sequenceTracks(placed).flatMap((t) => t.clips)[0];
    const later = moveClip(placed, clip.id, 3_000_000);
    expect(speechSource(later, null)?.atUs).toBe(3_000_000);
    const captions = (d: ReturnType<typeof captionsAt>) => sequenceTracks(d).filter((t) => t.kind === 'caption').flatMap((t) => t.clips);
    expect(captions(captionsAt(later, adopted, 3_000_000, random)).map((c) => [c.timelineStartUs, c.durationUs])).toEqual([[3_000_000, 2_600_000]]);
    expect(captions(captionsAt(placed, adopted, 0, random)).map((c) => c.timelineStartUs)).toEqual([0]);
  });
});

describe('caption model names in the interface language', () => {
  const program = (id: string, name: string, description: string) => ({ id, name, description, byteLength: 1, downloaded: false });
  it.each([
    ['tiny', 'Быстрая', '78 МБ · быстрый черновик', 'en', 'Fast', '78 MB · a quick draft'],
    ['small', 'Сбалансированная', '488 МБ · обычная транскрибация', 'uk', 'Збалансована', '488 МБ · звичайна транскрибація'],
    ['large-v3-turbo-q8_0', 'Более точная', '874 МБ · Large-v3 Turbo Q8_0', 'en', 'More accurate', '874 MB · more accurate, but slower'],
    ['base', 'Base', '148 МБ · совместимость со старыми заданиями', 'ru', 'Базовая', '148 МБ · совместимость со старыми заданиями'],
    ['tiny', 'Быстрая', '78 МБ · быстрый черновик', 'ru', 'Быстрая', '78 МБ · быстрый черновик'],
  ] as const)('%s, named %s by the program, reads in %s as %s', (id, name, description, language, shown, note) => {
    expect(localModelTexts(program(id, name, description), language)).toEqual(program(id, shown, note));
  });

  it('keeps the program words of a model it does not know', () => {
    const other = program('medium', 'Средняя', '1,5 ГБ');
    expect(localModelTexts(other, 'en')).toEqual(other);
    expect(localModelTexts(program('constructor', 'x', 'y'), 'en')).toEqual(program('constructor', 'x', 'y'));
  });
});
