// Which clips the inspector's "Sync by sound" offers beside the selected
// one, and how a clip it could not line up is told.
import { describe, expect, it, vi } from 'vitest';
import { addAsset, appendAsset, blankDocument, sequenceTracks, stackAsset } from '../src/nle/document/document';
import { resultText, syncCandidates, SyncInspector, syncRowLabel, type SyncContext } from '../src/nle/inspector/inspector-sync';
import { takeRefusal } from '../src/nle/refusal';
import { probe, seeded } from './nle-fixtures';

function montage() {
  const random = seeded(3);
  let doc = blankDocument('Film', random);
  const camera = addAsset(doc, probe(), random);
  const mic = addAsset(camera.doc, probe({ path: '/media/mic.wav', kind: 'audio', width: null, height: null, codec: null }), random);
  const still = addAsset(mic.doc, probe({ path: '/media/logo.png', kind: 'image', durationUs: 0, audioChannels: null }), random);
  doc = appendAsset(still.doc, camera.assetId, random);
  doc = stackAsset(doc, mic.assetId, random);
  doc = stackAsset(doc, still.assetId, random);
  const clips = sequenceTracks(doc).flatMap((t) => t.clips.map((clip) => ({ clip, kind: t.kind })));
  const of = (assetId: string, kind: string) => clips.find((c) => c.clip.assetId === assetId && c.kind === kind)!.clip;
  return { doc, camera: of(camera.assetId, 'video'), cameraSound: of(camera.assetId, 'audio'), mic: of(mic.assetId, 'audio') };
}

describe('sync by sound', () => {
  it('offers one clip of each other recording with sound, its sound clip first', () => {
    const { doc, camera, cameraSound, mic } = montage();
    expect(syncCandidates(doc, mic.id).map((c) => c.clip.id)).toEqual([cameraSound.id]);
    // Neither the camera's own sound nor the picture without sound.
    expect(syncCandidates(doc, camera.id).map((c) => c.clip.id)).toEqual([mic.id]);
  });

  it.each([
    ['LOW_CONFIDENCE', false, 'en', '“{c}” was not lined up: no certain match was found'],
    ['TOO_SHORT', false, 'ru', '«{c}» не выровнен: звук короче 10 секунд'],
    [null, true, 'uk', '«{c}» не вирівняно: місце на доріжці зайняте або раніше початку'],
  ] as const)('tells why %s left a clip where it was', (error, ok, language, expected) => {
    const { doc, mic } = montage();
    const told = resultText(doc, { clipId: mic.id, ok, lagUs: 0, error }, language);
    expect(told).toBe(expected.replace('{c}', String(mic.name)));
  });

  it('names a recording sound and its track in the interface language', () => {
    const { mic } = montage();
    const recording = { ...mic, name: 'Recording audio' };
    const cases: [string, string, 'ru' | 'uk' | 'en', string][] = [
      ['Recording audio', 'Audio 1', 'ru', 'Звук записи · Звук 1'],
      ['Recording audio', 'Audio 1', 'uk', 'Звук запису · Звук 1'],
      ['Recording audio', 'Audio 1', 'en', 'Recording audio · Audio 1'],
      ['Interview', 'Voice', 'ru', 'Interview · Voice'],
    ];
    for (const [name, track, language, shown] of cases) expect(syncRowLabel({ ...recording, name }, track, language)).toBe(shown);
  });
});

describe('a sync that fails', () => {
  const RAW = 'avformat_open_input /media/mic.wav: Invalid data found when processing input';

  // The inspector's run as the button starts it, against a program whose
  // job ends failed with its own text.
  async function told(language: 'ru' | 'uk' | 'en', job: Record<string, unknown>): Promise<string[]> {
    const { doc, mic } = montage();
    const said: string[] = [];
    const ctx = {
      doc, clip: mic, language, projectPath: '/p.vexlo',
      invoke: async () => ({ jobId: 's1', kind: 'audioSync', ...job }),
      edit: async () => undefined,
      tell: (message: string) => said.push(message),
      redraw: () => undefined,
    } as unknown as SyncContext;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    try {
      const inspector = new SyncInspector() as unknown as { run(ctx: SyncContext, ids: string[]): Promise<void> };
      await inspector.run(ctx, syncCandidates(doc, mic.id).map((c) => c.clip.id));
      expect(warn).toHaveBeenCalledWith(expect.stringContaining(RAW));
    } finally {
      warn.mockRestore();
    }
    return said;
  }

  it.each([
    ['ru', 'Синхронизация не удалась: программа не смогла это сделать. Попробуйте ещё раз.'],
    ['uk', 'Синхронізація не вдалася: програма не змогла це зробити. Спробуйте ще раз.'],
    ['en', 'The sync failed: the program could not do it. Try it again.'],
  ] as const)('says it in a sentence and keeps the program\'s text for Details (%s)', async (language, sentence) => {
    const said = await told(language, { phase: 'failed', error: RAW });
    expect(said).toEqual([sentence]);
    expect(takeRefusal(said[0])?.details).toBe(RAW);
  });

  it.each([
    ['reference', 'ru', '«{c}» короче 10 секунд: для синхронизации выберите клип длиннее.'],
    ['other', 'uk', '«{c}» коротший за 10 секунд: для синхронізації виберіть довший кліп.'],
    ['reference', 'en', '“{c}” is shorter than 10 seconds: to sync by sound, choose a longer clip.'],
  ] as const)('names the %s clip shorter than the sound a sync needs, before any job (%s)', async (which, language, sentence) => {
    const { doc, mic, cameraSound } = montage();
    const short = which === 'reference' ? mic : cameraSound;
    const found = sequenceTracks(doc).flatMap((t) => t.clips).find((c) => c.id === short.id)!;
    found.sourceDurationUs = 600_000;
    found.name = 'Pop';
    const said: string[] = [];
    const invoke = vi.fn(async () => ({ jobId: 's1', kind: 'audioSync', phase: 'queued' }));
    const ctx = {
      doc, clip: mic, language, projectPath: '/p.vexlo', invoke,
      edit: async () => undefined,
      tell: (message: string) => said.push(message),
      redraw: () => undefined,
    } as unknown as SyncContext;
    const inspector = new SyncInspector() as unknown as { run(ctx: SyncContext, ids: string[]): Promise<void> };
    await inspector.run(ctx, syncCandidates(doc, mic.id).map((c) => c.clip.id));
    expect(said).toEqual([sentence.replace('{c}', 'Pop')]);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('says the cause the program named', async () => {
    const said = await told('ru', { phase: 'failed', error: RAW, errorCause: 'diskFull' });
    expect(said).toEqual(['Синхронизация не удалась: На диске нет места. Освободите место и попробуйте снова.']);
  });
});
