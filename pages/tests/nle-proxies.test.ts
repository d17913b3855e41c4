// The editor's proxies: which assets get one and with what request, one
// request per asset and package, the job followed through its progress
// events, and a ready proxy kept against late events.
import { describe, expect, it, vi } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import type { NleDocument, Obj } from '../src/nle/document/document';
import { Proxies, proxyRequest, statusOf, type ProxyJob } from '../src/nle/media/proxies';
import { proxyBadge } from '../src/nle/workspace/workspace-media';

const FP = 'ab'.repeat(32);

function video(extra: Obj = {}): Obj {
  return { id: 'video-1', kind: 'video', offline: false, durationUs: 10_000_000, location: { path: '/m/rec.mp4' }, fingerprint: { partialSha256: FP }, ...extra };
}

describe('proxy request', () => {
  it('names the asset, its file, fingerprint and length', () => {
    expect(proxyRequest('/p.vexlo', 'video-1', video())).toEqual({
      request: { projectPath: '/p.vexlo', assetPath: '/m/rec.mp4', assetId: 'video-1', fingerprint: FP, durationUs: 10_000_000, quality: 'performance' },
    });
  });

  it.each([
    ['audio', video({ kind: 'audio' })],
    ['an offline file', video({ offline: true })],
    ['no path', video({ location: {} })],
    ['a short fingerprint', video({ fingerprint: { partialSha256: 'ab' } })],
    ['no length', video({ durationUs: null })],
    ['a zero length', video({ durationUs: 0 })],
    ['a video kept with its alpha', video({ hasAlpha: true })],
    ['a motion graphic', video({ motion: { templateId: 'title-card', params: {} } })],
  ])('has none for %s', (_, asset) => {
    expect(proxyRequest('/p.vexlo', 'video-1', asset)).toBeNull();
  });

  it('has none for an id the cache cannot name', () => {
    expect(proxyRequest('/p.vexlo', 'bad/id', video())).toBeNull();
    expect(proxyRequest('/p.vexlo', 'x'.repeat(161), video())).toBeNull();
  });
});

describe('proxies', () => {
  const doc = { assets: { 'video-1': video(), 'audio-1': { id: 'audio-1', kind: 'audio' } } } as unknown as NleDocument;
  const job = (phase: string, completed: number, extra: Partial<ProxyJob> = {}): ProxyJob => ({ jobId: 'j1', kind: 'proxy', phase, completed, total: 10_000_000, ...extra });

  it('asks once per asset and package and follows the job to its proxy', async () => {
    const calls: unknown[] = [];
    const changes: string[] = [];
    const proxies = new Proxies(fakeInvoke(async (command, args) => {
      calls.push([command, args]);
      return job('queued', 0);
    }), (id) => changes.push(id));
    proxies.ensure(null, doc);
    expect(calls).toHaveLength(0); // no package yet: nowhere to keep a proxy
    proxies.ensure('/p.vexlo', doc);
    proxies.ensure('/p.vexlo', doc);
    await Promise.resolve();
    expect(calls).toHaveLength(1);
    expect(proxies.status('video-1')?.phase).toBe('queued');
    proxies.progress(job('running', 2_500_000));
    expect(proxies.status('video-1')?.percent).toBe(25);
    proxies.progress({ ...job('running', 9_000_000), kind: 'export' });
    expect(proxies.status('video-1')?.percent).toBe(25);
    proxies.progress(job('completed', 10_000_000, { resourceUrl: 'vexlo-media://localhost/7' }));
    expect(proxies.url('video-1')).toBe('vexlo-media://localhost/7');
    proxies.progress(job('running', 1));
    expect(proxies.url('video-1')).toBe('vexlo-media://localhost/7');
    expect(changes).toEqual(['video-1', 'video-1', 'video-1']);
  });

  // A montage not yet saved has no media approval: the source plays, and the
  // package it is saved as is asked again.
  it('leaves a refused asset to its source and asks again for another package', async () => {
    let calls = 0;
    const proxies = new Proxies(async () => {
      calls++;
      throw 'MEDIA_OWNER_UNAVAILABLE';
    }, () => undefined);
    proxies.ensure('/recovery/a.vexlo', doc);
    await new Promise((r) => setTimeout(r, 0));
    expect(proxies.status('video-1')).toBeUndefined();
    proxies.ensure('/recovery/a.vexlo', doc);
    proxies.ensure('/saved/b.vexlo', doc);
    expect(calls).toBe(2);
  });

  it('shows a job that failed', async () => {
    const proxies = new Proxies(fakeInvoke(async () => job('queued', 0)), () => undefined);
    proxies.ensure('/p.vexlo', doc);
    await new Promise((r) => setTimeout(r, 0));
    proxies.progress(job('failed', 0, { error: 'No encoder passed its trial' }));
    expect(proxies.status('video-1')).toEqual({ phase: 'failed', percent: 0, url: null, error: 'No encoder passed its trial' });
  });

  it('reads a finished job without a media address as not ready', () => {
    expect(statusOf(job('completed', 10_000_000))).toEqual({ phase: 'completed', percent: 100, url: null, error: null });
  });
});

describe('the proxy answer awaited by pictures', () => {
  const doc = { assets: { 'video-1': video() } } as unknown as NleDocument;
  const ready: ProxyJob = { jobId: 'j1', kind: 'proxy', phase: 'completed', completed: 10_000_000, total: 10_000_000, resourceUrl: 'vexlo-media://localhost/9' };

  it('settles once the program answers, the proxy the package holds known by then', async () => {
    let reply: (job: ProxyJob) => void = () => undefined;
    const proxies = new Proxies(fakeInvoke(() => new Promise((resolve) => (reply = resolve))), () => undefined);
    proxies.ensure('/p.vexlo', doc);
    expect(proxies.awaiting('video-1')).toBe(true);
    let settled = false;
    const waited = proxies.answered('video-1', 60_000).then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    reply(ready);
    await waited;
    expect(proxies.url('video-1')).toBe('vexlo-media://localhost/9');
    expect(proxies.awaiting('video-1')).toBe(false);
  });

  it('settles as well when the program refuses the request', async () => {
    const proxies = new Proxies(async () => Promise.reject(new Error('no approval')), () => undefined);
    proxies.ensure('/p.vexlo', doc);
    await proxies.answered('video-1', 60_000);
    expect(proxies.awaiting('video-1')).toBe(false);
    expect(proxies.url('video-1')).toBeNull();
  });

  it('has nothing to wait for with no request out', async () => {
    const proxies = new Proxies(fakeInvoke(async () => ready), () => undefined);
    expect(proxies.awaiting('video-1')).toBe(false);
    await proxies.answered('video-1');
  });

  it('keeps no picture waiting past its bound for an answer that is slow', async () => {
    vi.useFakeTimers();
    try {
      const proxies = new Proxies(() => new Promise(() => undefined), () => undefined);
      proxies.ensure('/p.vexlo', doc);
      let settled = false;
      const waited = proxies.answered('video-1').then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(499);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await waited;
      expect(proxies.awaiting('video-1')).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('proxy badge', () => {
  const failed = (phase: string) => ({ phase, percent: 40, url: null, error: 'Invalid data found when processing input /home/a/Videos/rec.mp4' });

  it.each([
    ['ru', 'Облегчённую копию для плавного просмотра сделать не удалось, и просмотр идёт по исходному файлу: проверьте место на диске и права на папку проекта, затем откройте проект снова.'],
    ['uk', 'Полегшену копію для плавного перегляду зробити не вдалося, і перегляд іде за вихідним файлом: перевірте місце на диску та права на теку проєкту, потім відкрийте проєкт знову.'],
    ['en', 'The light copy for smooth playback could not be made, so the preview plays the original file: check the free disk space and the project folder’s permissions, then open the project again.'],
  ] as const)('says a failed proxy and what to do in a sentence, never the program\'s text (%s)', (language, sentence) => {
    const shown = proxyBadge(failed('failed'), language);
    expect(shown.tip).toBe(sentence);
    expect(shown.label).not.toContain('Invalid');
  });

  it('keeps the program\'s text of a failure for the log', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    try {
      const proxies = new Proxies(fakeInvoke(async () => ({ jobId: 'j9', kind: 'proxy', phase: 'queued', completed: 0, total: 1 })), () => undefined);
      proxies.ensure('/p.vexlo', { assets: { 'video-1': video() } } as unknown as NleDocument);
      await Promise.resolve();
      proxies.progress({ jobId: 'j9', kind: 'proxy', phase: 'failed', completed: 0, total: 1, error: failed('failed').error });
      expect(warn).toHaveBeenCalledWith(expect.stringContaining('Invalid data found'));
    } finally {
      warn.mockRestore();
    }
  });

  it('has no tooltip while it is made or once it is ready', () => {
    expect(proxyBadge({ phase: 'running', percent: 40, url: null, error: null }, 'ru')).toEqual({ label: 'Прокси 40 %', tip: null });
    expect(proxyBadge({ phase: 'completed', percent: 100, url: 'vexlo-media://p', error: null }, 'ru')).toEqual({ label: 'Прокси', tip: null });
  });
});
