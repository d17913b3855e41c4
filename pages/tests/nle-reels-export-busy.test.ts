// A moment exported again while its first export still writes: the
// program refuses the second, and the sentence that says so stays in the
// status line while the running export goes on, its bar untouched.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { installFakeDocument } from './nle-fake-dom';
import { momentFromRange, reelsProject } from '../src/nle/reels/reels';
import type { ReelsPanelHost } from '../src/nle/reels/reels-panel-host';
import type { Job } from '../src/nle/agent/agent-reels';
import { probe, seeded } from './nle-fixtures';

afterEach(() => vi.restoreAllMocks());

function host() {
  const project = reelsProject('Demo', [probe({ durationUs: 8_000_000, width: 640, height: 360 })], { width: 1080, height: 1920 }, 30, seeded(5), new Date(0));
  const moment = momentFromRange(project, 'Moment 1', 0, 4_000_000, seeded(2));
  const status: string[] = [];
  const bar: (number | null)[] = [];
  let starts = 0;
  const ticks: ((job: Job) => void)[] = [];
  let finish: (job: Job) => void = () => {};
  const invoke = fakeInvoke(async (command) => {
    if (command === 'nle_reels_choose_export_directory') return '/out';
    if (command === 'nle_export_destination_exists') return false;
    if (command === 'nle_start_export') {
      starts += 1;
      if (starts > 1) throw new Error('Another export is already writing this file');
      return { jobId: 'j1', phase: 'running' };
    }
    throw new Error(`unexpected ${command}`);
  });
  const agent = {
    invoke,
    openReels: () => ({ project }),
    waitForJob: (job: Job, progress?: (job: Job) => void) => {
      if (progress) ticks.push(progress);
      return new Promise<Job>((resolve) => (finish = resolve));
    },
  };
  const refuse = (error: unknown) => status.push(`refused: ${(error as Error).message}`);
  const w = {
    agent, language: 'en', seconds: (us: number) => `${us / 1e6} s`,
    t: (key: string, n?: string | number) => (n === undefined ? key : `${key} ${n}`),
    say: (text: string) => status.push(text),
    tell: (text: string) => status.push(text),
    progress: (share: number | null) => bar.push(share),
    refuse,
    current: () => null, render: () => {},
    attempt: async (work: () => Promise<unknown>) => {
      try { await work(); } catch (error) { refuse(error); }
    },
  } as unknown as ReelsPanelHost;
  return { w, moment, status, bar, tick: (completed: number) => ticks[0]({ jobId: 'j1', phase: 'running', completed, total: 4 } as Job), done: () => finish({ jobId: 'j1', phase: 'completed', outputPath: '/out/Moment 1.mp4' } as Job) };
}

describe('a moment exported again while it writes', () => {
  it('keeps the refusal on screen while the running export goes on', async () => {
    const restore = installFakeDocument();
    try {
      let now = 1_000_000;
      vi.spyOn(Date, 'now').mockImplementation(() => now);
      const { exportMoment } = await import('../src/nle/reels/reels-moments');
      const h = host();
      const first = exportMoment(h.w, h.moment);
      await vi.waitFor(() => expect(h.status).toContain('exporting Moment 1'));
      h.tick(1);
      await h.w.attempt(() => exportMoment(h.w, h.moment));
      const refusedAt = h.status.length;
      expect(h.status[refusedAt - 1]).toBe('refused: Another export is already writing this file');
      // The running export's bar is not reset nor hidden by the refused one.
      expect(h.bar).toEqual([0, 0.25]);
      h.tick(2);
      expect(h.status.length).toBe(refusedAt);
      expect(h.bar.at(-1)).toBe(0.5);
      now += 5_000;
      h.tick(3);
      expect(h.status.at(-1)).toBe('exportShare Moment 1 · 75');
      h.done();
      await first;
      expect(h.status.at(-1)).toBe('exported Moment 1.mp4');
      expect(h.bar.at(-1)).toBe(null);
    } finally {
      restore();
    }
  });
});
