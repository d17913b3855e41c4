// Thumbnails in the editor's bin: a stored analysis is used as it is, a
// missing one is made by one analysis job per asset and package, and the
// picture is asked for once the job has ended, even when its end was heard
// before the reply that started it.
import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import type { NleDocument, Obj } from '../src/nle/document/document';
import { analysisKey, analysisRequest, thumbnailUrl, Thumbnails } from '../src/nle/timeline/thumbnails';

const FP = 'cd'.repeat(32);
const THUMB = '/p.vexlo/cache/thumbnails/video-1.png';

function video(extra: Obj = {}): Obj {
  return {
    id: 'video-1', kind: 'video', offline: false, durationUs: 10_000_000, audioChannels: 2,
    location: { path: '/m/rec.mp4' }, fingerprint: { partialSha256: FP }, ...extra,
  };
}

const docWith = (asset: Obj) => ({ assets: { [String(asset.id)]: asset } }) as unknown as NleDocument;
const stored = { assetId: 'video-1', fingerprint: FP, thumbnailPath: THUMB, mediaResources: [{ path: THUMB, resourceUrl: 'vexlo-media://localhost/4' }] };
const flush = () => new Promise((r) => setTimeout(r, 0));

function fakeProgram(analysis: () => unknown, job: { jobId: string; kind: string; phase: string; completed: number; total: number }) {
  const calls: { command: string; args: any }[] = [];
  const invoke = async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args });
    if (command === 'nle_get_asset_analysis') {
      const reply = analysis();
      if (reply instanceof Error) throw reply.message;
      return reply;
    }
    if (command === 'nle_analyze_asset') return job;
    throw 'unexpected';
  };
  return { calls, invoke };
}

describe('thumbnail requests', () => {
  it('names the asset, its file, fingerprint, length and whether it has sound', () => {
    const key = analysisKey('/p.vexlo', 'video-1', video())!;
    expect(key).toEqual({ projectPath: '/p.vexlo', assetId: 'video-1', fingerprint: FP });
    expect(analysisRequest(key, video())).toEqual({
      request: { projectPath: '/p.vexlo', assetPath: '/m/rec.mp4', assetId: 'video-1', fingerprint: FP, durationUs: 10_000_000, hasVideo: true, hasAudio: true },
    });
    expect((analysisRequest(key, video({ audioChannels: null }))!.request as Obj).hasAudio).toBe(false);
    expect(analysisRequest(key, video({ durationUs: 0 }))).toBeNull();
  });

  it('asks for the sound alone of an audio file', () => {
    const sound = video({ kind: 'audio', audioChannels: null });
    const key = analysisKey('/p.vexlo', 'video-1', sound)!;
    expect(analysisRequest(key, sound)!.request).toMatchObject({ hasVideo: false, hasAudio: true });
  });

  it.each([
    ['an image', video({ kind: 'image' })],
    ['an offline file', video({ offline: true })],
    ['a short fingerprint', video({ fingerprint: { partialSha256: 'ab' } })],
  ])('has none for %s', (_, asset) => {
    expect(analysisKey('/p.vexlo', 'video-1', asset)).toBeNull();
  });

  it('takes the address of the thumbnail only', () => {
    expect(thumbnailUrl(stored)).toBe('vexlo-media://localhost/4');
    expect(thumbnailUrl({ ...stored, thumbnailPath: null })).toBeNull();
    expect(thumbnailUrl({ ...stored, mediaResources: [{ path: '/other.png', resourceUrl: 'x' }] })).toBeNull();
    expect(thumbnailUrl(null)).toBeNull();
  });
});

describe('thumbnails of a package', () => {
  it('uses a stored analysis without starting a job, once per asset', async () => {
    const program = fakeProgram(() => stored, { jobId: 'j', kind: 'analysis', phase: 'queued', completed: 0, total: 100 });
    const changed: string[] = [];
    const thumbs = new Thumbnails(fakeInvoke(program.invoke), (id) => changed.push(id));
    thumbs.ensure('/p.vexlo', docWith(video()));
    thumbs.ensure('/p.vexlo', docWith(video()));
    await flush();
    expect(program.calls.map((c) => c.command)).toEqual(['nle_get_asset_analysis']);
    expect(program.calls[0].args).toEqual({ projectPath: '/p.vexlo', assetId: 'video-1', fingerprint: FP });
    expect(thumbs.url('video-1')).toBe('vexlo-media://localhost/4');
    expect(changed).toEqual(['video-1']);
  });

  it('keeps the peaks of a stored analysis without a picture, and starts no job for it', async () => {
    const sound = { assetId: 'video-1', fingerprint: FP, thumbnailPath: null, mediaResources: [], peaks: [0.5, 1], waveformBucketSamples: 400, waveformSampleRate: 8000 };
    const program = fakeProgram(() => sound, { jobId: 'j', kind: 'analysis', phase: 'queued', completed: 0, total: 100 });
    const changed: string[] = [];
    const thumbs = new Thumbnails(fakeInvoke(program.invoke), (id) => changed.push(id));
    thumbs.ensure('/p.vexlo', docWith(video({ kind: 'audio' })));
    await flush();
    expect(program.calls.map((c) => c.command)).toEqual(['nle_get_asset_analysis']);
    expect(thumbs.url('video-1')).toBeNull();
    expect(thumbs.waveform('video-1')).toEqual({ peaks: [0.5, 1], bucketUs: 50_000 });
    expect(changed).toEqual(['video-1']);
  });

  it('starts the analysis when none is stored and shows the picture when the job completes', async () => {
    let ready = false;
    const program = fakeProgram(() => (ready ? stored : new Error('no analysis')), { jobId: 'j1', kind: 'analysis', phase: 'queued', completed: 0, total: 100 });
    const thumbs = new Thumbnails(fakeInvoke(program.invoke), () => undefined);
    thumbs.ensure('/p.vexlo', docWith(video()));
    await flush();
    expect(program.calls.map((c) => c.command)).toEqual(['nle_get_asset_analysis', 'nle_analyze_asset']);
    thumbs.progress({ jobId: 'other', kind: 'proxy', phase: 'completed', completed: 1, total: 1 });
    thumbs.progress({ jobId: 'j1', kind: 'analysis', phase: 'running', completed: 35, total: 100 });
    expect(program.calls).toHaveLength(2);
    ready = true;
    thumbs.progress({ jobId: 'j1', kind: 'analysis', phase: 'completed', completed: 100, total: 100 });
    await flush();
    expect(program.calls.map((c) => c.command)).toEqual(['nle_get_asset_analysis', 'nle_analyze_asset', 'nle_get_asset_analysis']);
    expect(thumbs.url('video-1')).toBe('vexlo-media://localhost/4');
  });

  it('asks again for a job whose end was heard before its start was answered', async () => {
    let ready = false;
    const thumbs = new Thumbnails(fakeInvoke(async (command) => {
      if (command === 'nle_get_asset_analysis') {
        if (!ready) throw 'no analysis';
        return stored;
      }
      // The job ends while its start is still on its way back.
      ready = true;
      thumbs.progress({ jobId: 'j2', kind: 'analysis', phase: 'completed', completed: 100, total: 100 });
      return { jobId: 'j2', kind: 'analysis', phase: 'queued', completed: 0, total: 100 };
    }), () => undefined);
    thumbs.ensure('/p.vexlo', docWith(video()));
    await flush();
    await flush();
    expect(thumbs.url('video-1')).toBe('vexlo-media://localhost/4');
  });

  it('asks nothing without a package and stops at a refusal', async () => {
    const program = fakeProgram(() => new Error('MEDIA_OWNER_PROJECT_MISMATCH'), { jobId: 'j', kind: 'analysis', phase: 'queued', completed: 0, total: 100 });
    const thumbs = new Thumbnails(fakeInvoke(async (c, a) => {
      if (c === 'nle_analyze_asset') {
        await program.invoke(c, a);
        throw 'MEDIA_PACKAGE_UNAPPROVED';
      }
      return program.invoke(c, a);
    }), () => undefined);
    thumbs.ensure(null, docWith(video()));
    await flush();
    expect(program.calls).toHaveLength(0);
    thumbs.ensure('/p.vexlo', docWith(video()));
    await flush();
    expect(program.calls.map((c) => c.command)).toEqual(['nle_get_asset_analysis', 'nle_analyze_asset']);
    expect(thumbs.url('video-1')).toBeNull();
  });
});
