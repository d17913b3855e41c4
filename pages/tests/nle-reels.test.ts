// The Reels workspace's own pieces: caption pictures as the export request
// carries them (one per cue, timed on the moment's clock, placed by the
// style), the appearance sound's track, the recordings told apart from the
// program's stored media, the export route, and the update preparation.
import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { fakeReelsAgent } from './reels-agent-fake';
import { momentFromRange, reelsProject, type ReelsProject, type Transcript } from '../src/nle/reels/reels';
import { captionRasters, placement, wrapWords, type CuePainter, type CueWord } from '../src/nle/reels/reels-rasters';
import { isRecording, soundAt } from '../src/nle/reels/reels-overlays';
import { momentExportRequest } from '../src/nle/agent/agent-reels';
import { reelsParticipants } from '../src/nle/reels/reels-update';
import { sequenceTracks, type Obj } from '../src/nle/document/document';
import { probe, seeded } from './nle-fixtures';

const WORDS: [string, number, number][] = [
  ['Hello', 100_000, 400_000], ['and', 400_000, 600_000], ['welcome', 600_000, 1_000_000], ['to', 1_000_000, 1_100_000],
  ['the', 1_100_000, 1_300_000], ['show.', 1_300_000, 1_800_000], ['This', 3_900_000, 4_200_000], ['part.', 4_200_000, 4_600_000],
];

function project(featured: string[] = [], style: Obj = {}): ReelsProject {
  const random = seeded(5);
  const p = reelsProject('Demo', [probe({ durationUs: 8_000_000, width: 640, height: 360 })], { width: 1080, height: 1920 }, 30, random, new Date(0));
  const assetId = Object.keys(p.working.assets)[0];
  const transcript: Transcript = {
    assetId, version: 1, language: 'en', revision: 0, coverage: [{ startUs: 0, endUs: 8_000_000 }],
    tokens: WORDS.map(([text, startUs, endUs], i) => ({ id: `w${i + 1}`, precision: 'word', text, originalText: text, language: 'en', startUs, endUs })),
  };
  p.transcripts[assetId] = transcript;
  p.captions = { path: '/c.json', cueCount: 3, style, featured: featured.map((tokenId) => ({ assetId, tokenId })) };
  return p;
}

// A painter that tells what it was asked: 10 px a character, 80 px a line.
const painted: CueWord[][] = [];
const painter: CuePainter = (words) => {
  painted.push(words);
  const width = words.map((w) => w.text).join(' ').length * 10;
  return { png: btoa(words.map((w) => w.text).join(' ')), width, height: 80 };
};

describe('reels caption rasters', () => {
  it('gives one timed, placed picture per cue of the moment, on its own clock', () => {
    const p = project();
    const moment = momentFromRange(p, 'Cut', 1_000_000, 5_000_000, seeded(2));
    const rasters = captionRasters(p, moment.document, painter);
    expect(rasters.map((r) => [atob(String(r.png)), r.startUs, r.endUs])).toEqual([
      ['to the show.', 0, 800_000],
      ['This part.', 2_900_000, 3_600_000],
    ]);
    const first = rasters[0];
    // 120 px wide, centred; the bottom margin is 8 % of the frame.
    expect(first.rect).toEqual([480, 1920 - 154 - 80, 120, 80]);
    expect(first.pivot).toEqual([540, 1920 - 154 - 40]);
    expect(first).toMatchObject({ ageStartUs: 0, ageEndUs: 800_000, speed: 1, animation: 'fade' });
    expect(typeof first.clipId === 'string' && first.clipId.length > 0).toBe(true);
  });

  it('follows the style: position, upper case and the featured words', () => {
    painted.length = 0;
    const p = project(['w2'], { position: 'top', uppercase: true });
    const rasters = captionRasters(p, p.working, painter);
    expect(rasters[0].rect).toEqual([440, 154, 200, 80]);
    expect(painted[0]).toEqual([
      { text: 'HELLO', featured: false }, { text: 'AND', featured: true }, { text: 'WELCOME', featured: false }, { text: 'TO', featured: false },
    ]);
    const middle = placement({ position: 'middle', fontSize: 64, color: '#ffffff', uppercase: false }, { png: '', width: 100, height: 60 }, 1080, 1920);
    expect(middle).toEqual({ x: 490, y: 930 });
  });

  it('leaves out a picture wider than the frame and wraps words to the width', () => {
    const wide: CuePainter = () => ({ png: '', width: 2000, height: 80 });
    expect(captionRasters(project(), project().working, wide)).toEqual([]);
    const words = ['aaaa', 'bbbb', 'cc', 'dddddd'].map((text) => ({ text, featured: false }));
    const lines = wrapWords(words, 10, (s) => s.length);
    expect(lines.map((l) => l.map((w) => w.text).join(' '))).toEqual(['aaaa bbbb', 'cc dddddd']);
    // A word that opens a line of the cue's text starts one even with room left.
    const broken = wrapWords([words[0], { ...words[2], lineStart: true }, words[1]], 10, (s) => s.length);
    expect(broken.map((l) => l.map((w) => w.text).join(' '))).toEqual(['aaaa', 'cc bbbb']);
  });

  it('puts an appearance sound at its time on a sound track of its own', () => {
    const p = project();
    const before = sequenceTracks(p.working).length;
    const assetId = Object.keys(p.working.assets)[0];
    const doc = soundAt(p.working, assetId, 4_000_000, seeded(9));
    const tracks = sequenceTracks(doc);
    expect(tracks.length).toBe(before + 1);
    const last = tracks[tracks.length - 1];
    expect(last.kind).toBe('audio');
    expect(last.clips.map((c) => [c.timelineStartUs, c.durationUs])).toEqual([[4_000_000, 8_000_000]]);
  });

  it('tells the recordings from what the program stored in the package', () => {
    const cases: [string, string, boolean][] = [
      ['video', '/media/one.mp4', true],
      ['audio', '/media/voice.wav', true],
      ['audio', '/p/My.vexlo/media/owned/reels-image-sound-pop-v1.wav', false],
      ['audio', '/p/My.vexlo/media/owned/reels-audio-1-2.flac', false],
      ['image', '/media/picture.png', false],
      ['video', '/p/My.vexlo.old/clip.mp4', true],
    ];
    for (const [kind, path, expected] of cases)
      expect(isRecording({ kind, location: { ownership: 'external', path } }, '/p/My.vexlo/'), path).toBe(expected);
  });

  it('asks for the route that draws caption pictures only when there are captions to draw', () => {
    const p = project();
    const drawn = momentExportRequest(p, p.working, 'fast', '/out/Cut.mp4', painter);
    expect(drawn.pipeline).toBe('vaderaziz');
    expect(drawn.hardwarePreference).toBe(true);
    expect((drawn.captionRasters as unknown[]).length).toBe(3);
    delete p.captions;
    const plain = momentExportRequest(p, p.working, 'fast', '/out/Cut.mp4', painter);
    expect([plain.pipeline, plain.captionRasters]).toEqual(['compatible', null]);
    expect(momentExportRequest(project(), p.working, 'fast', '/out/Cut.mp4').captionRasters).toBeNull();
  });
});

describe('reels update preparation', () => {
  it('saves the open project through its owner at the expected revision, and refuses a stale one', async () => {
    const calls: [string, Record<string, unknown>][] = [];
    const agent = fakeReelsAgent(fakeInvoke(async (command, args) => (calls.push([command, args]), null)));
    expect(reelsParticipants(agent)).toEqual([]);
    const p = project();
    p.revision = 4;
    agent.open = { projectPath: '/p/Demo.vexlo', ownerId: 'owner-1', project: p };
    const [one] = reelsParticipants(agent);
    expect([one.id, one.revision()]).toEqual(['owner-1', 4]);
    const signal = new AbortController().signal;
    expect(await one.prepare({ operationId: '17', expectedRevision: 4, signal })).toEqual({ savedRevision: 4 });
    expect(calls).toEqual([['reels_update_prepare', { ownerId: 'owner-1', operationId: '17', generation: 4, project: p }]]);
    await expect(one.prepare({ operationId: '18', expectedRevision: 3, signal })).rejects.toThrow();
    expect(calls.length).toBe(1);
  });
});

describe('reels moment export words', () => {
  it('tells how far the export is and names the folder by its own name', async () => {
    const { jobShare, folderName } = await import('../src/nle/reels/reels-moments');
    const shares: [Record<string, unknown>, number][] = [
      [{ completed: 0, total: 4_000_000 }, 0],
      [{ completed: 1_000_000, total: 4_000_000 }, 0.25],
      [{ completed: 5_000_000, total: 4_000_000 }, 1],
      [{ completed: 3, total: 0 }, 0],
      [{}, 0],
    ];
    for (const [figures, share] of shares) expect([figures, jobShare({ jobId: 'j', phase: 'running', ...figures })]).toEqual([figures, share]);
    const folders: [string, string][] = [['/home/a/Videos/Reels', 'Reels'], ['/home/a/Videos/Reels/', 'Reels'], ['/', '/']];
    for (const [path, name] of folders) expect([path, folderName(path)]).toEqual([path, name]);
  });

  it('follows a running job and tells each look at it', async () => {
    const { AgentInterface } = await import('../src/nle/agent/agent');
    let looks = 0;
    const invoke = fakeInvoke(async (command, args) => {
      expect(command).toBe('nle_get_job');
      looks += 1;
      return { jobId: args.jobId, kind: 'export', phase: looks < 3 ? 'running' : 'completed', completed: looks, total: 3 };
    });
    const agent = new AgentInterface({} as never, invoke, 0);
    const heard: number[] = [];
    type Figures = { jobId: string; phase: string; completed?: number; total?: number };
    const job = await agent.waitForJob<Figures>({ jobId: 'j', phase: 'queued', completed: 0, total: 3 }, (j) => heard.push(j.completed ?? -1));
    expect(job.phase).toBe('completed');
    expect(heard).toEqual([0, 1, 2]);
  });
});

describe('reels sound names', () => {
  it('names each sound and signal in the interface language, not by the program name', async () => {
    const { IMAGE_SOUNDS, BLEEP_SIGNALS, SOUND_WORDS, SIGNAL_WORDS } = await import('../src/nle/reels/reels-overlays');
    const { reelsText } = await import('../src/nle/reels/reels-texts');
    const named: [string, string][] = [
      ...IMAGE_SOUNDS.map((s) => [s, SOUND_WORDS[s]] as [string, string]),
      ...BLEEP_SIGNALS.filter((s) => s !== '').map((s) => [s, SIGNAL_WORDS[s as keyof typeof SIGNAL_WORDS]] as [string, string]),
    ];
    for (const [sound, key] of named)
      for (const language of ['ru', 'uk'] as const) {
        const shown = reelsText(key as never, language);
        expect([sound, language, /[A-Za-z]/.test(shown)]).toEqual([sound, language, false]);
      }
    expect(reelsText('soundPop2' as never, 'en')).toBe('Pop 2');
  });
});
