import { afterEach, describe, expect, it, vi } from 'vitest';
import { blankDocument } from '../src/nle/document/document';
import { PreviewSound } from '../src/nle/preview/preview-sound';
import { seeded } from './nle-fixtures';

const settled = () => new Promise((done) => setTimeout(done, 200));

// A sound whose program answers each play with `reply(fromUs)` and records
// what it was asked: a play or a preparation and where from, or a stop.
function recorded(reply: (fromUs: number) => unknown = () => null) {
  const calls: string[] = [];
  const sound = new PreviewSound(async (command, bytes) => {
    const body = bytes.length ? JSON.parse(new TextDecoder().decode(bytes)) : {};
    if (command !== 'nle_preview_sound_play') {
      calls.push('stop');
      return null;
    }
    calls.push(`${body.prepare === true ? 'prepare' : 'play'} ${body.fromUs}`);
    return body.prepare === true ? { prepared: true } : reply(body.fromUs);
  }, () => undefined);
  return { sound, calls };
}

async function asked(steps: (sound: PreviewSound) => void): Promise<string[]> {
  const { sound, calls } = recorded();
  steps(sound);
  await settled();
  return calls;
}

describe('preview sound', () => {
  const doc = blankDocument('Test', seeded(), new Date(0));
  afterEach(() => vi.unstubAllGlobals());

  it('plays from the playhead at normal speed only, once while the playhead runs on', async () => {
    expect(
      await asked((s) => {
        s.follow(doc, 1_000_000, 1, 100); // play
        s.follow(doc, 1_016_000, 1, 116); // the next display frame
        s.follow(doc, 1_100_000, 1, 200);
        s.follow(doc, 1_100_000, 2, 200); // the shuttle's double speed is silent
      }),
    ).toEqual(['play 1000000', 'stop']);
  });

  it('starts again from a jump while playing and from an edit', async () => {
    const edited = { ...doc, revision: doc.revision + 1 };
    expect(
      await asked((s) => {
        s.follow(doc, 0, 1, 0);
        s.follow(doc, 3_000_000, 1, 16); // a click on the ruler
        s.follow(edited, 3_016_000, 1, 32); // a mute while playing
      }),
    ).toEqual(['play 0', 'play 3000000', 'play 3016000']);
  });

  it('prepares the sound where the paused playhead comes to rest, and again after an edit', async () => {
    const edited = { ...doc, revision: doc.revision + 1 };
    const { sound, calls } = recorded();
    sound.follow(doc, 1_000_000, 0, 0);
    sound.follow(doc, 1_200_000, 0, 16); // dragged on
    sound.follow(doc, 1_500_000, 0, 32); // and let go
    await settled();
    sound.follow(doc, 1_500_000, 0, 300); // the same place again: nothing new
    await settled();
    sound.follow(edited, 1_500_000, 0, 600); // an edit while paused
    await settled();
    sound.follow(edited, 1_500_000, 1, 900); // Space
    sound.follow(edited, 1_500_000, 0, 1000); // Space again
    await settled();
    expect(calls).toEqual(['prepare 1500000', 'prepare 1500000', 'play 1500000', 'stop', 'prepare 1500000']);
  });

  it('a press before the playhead rests plays at once, with no preparation left behind', async () => {
    const { sound, calls } = recorded();
    sound.follow(doc, 2_000_000, 0, 0); // a ruler click
    sound.follow(doc, 2_000_000, 1, 20); // Space at once
    await settled();
    expect(calls).toEqual(['play 2000000']);
  });

  it('holds the playhead until the sound is heard, then runs it on the sound’s time', async () => {
    type Case = [string, unknown, [number, number | null][]];
    const heardAt = 150;
    const cases: Case[] = [
      // name, the program's answer, (page time, playhead) after it answered
      ['heard 150 ms after the press', { playing: true, heardAtMs: performance.timeOrigin + heardAt },
        [[100, 1_000_000], [heardAt, 1_000_000], [heardAt + 500, 1_500_000], [heardAt + 10_000, 11_000_000]]],
      ['no moment in the answer: the page’s clock', { playing: true }, [[100, null], [700, null]]],
    ];
    for (const [name, reply, points] of cases) {
      const { sound } = recorded(() => reply);
      sound.follow(doc, 1_000_000, 1, 0);
      // Before the answer the playhead holds at its start.
      expect([name, sound.playheadAt(50)]).toEqual([name, 1_000_000]);
      await settled();
      for (const [at, want] of points) expect([name, at, sound.playheadAt(at)]).toEqual([name, at, want]);
    }
  });

  it('runs on the page’s clock when the sound refuses, or does not answer in time', async () => {
    const refused = new PreviewSound(async () => {
      throw { code: 'NLE_PREVIEW_SOUND', message: 'no output' };
    }, () => undefined);
    refused.follow(doc, 0, 1, 0);
    await settled();
    expect(refused.playheadAt(100)).toBeNull();
    const silent = new PreviewSound(() => new Promise(() => undefined), () => undefined);
    silent.follow(doc, 500_000, 1, 0);
    expect([silent.playheadAt(100), silent.playheadAt(399)]).toEqual([500_000, 500_000]);
    expect(silent.playheadAt(401)).toBeNull();
    // Heard after the playhead stopped waiting: the sound sets the clock
    // again, the picture stepping back to it, unless it came over a second
    // after the wait ended.
    for (const [heardAt, at, want] of [[600, 700, 600_000], [1500, 1600, null]] as const) {
      let answer: (reply: unknown) => void = () => undefined;
      const late = new PreviewSound(() => new Promise((done) => { answer = done; }), () => undefined);
      late.follow(doc, 500_000, 1, 0);
      expect(late.playheadAt(450)).toBeNull();
      await settled();
      answer({ playing: true, heardAtMs: performance.timeOrigin + heardAt });
      await settled();
      expect([heardAt, late.playheadAt(at)]).toEqual([heardAt, want]);
    }
    // Stopped: nothing sets the time.
    silent.follow(doc, 500_000, 0, 500);
    expect(silent.playheadAt(600)).toBeNull();
  });

  it('a closed editor holds no sound, prepared or playing, and prepares again where it was paused once shown', async () => {
    type Case = [string, (s: PreviewSound) => void, boolean, string[]];
    const cases: Case[] = [
      // name, what came before, whether the playhead came to rest before the close, the asks
      ['paused and prepared', (s) => s.follow(doc, 1_500_000, 0, 0), true, ['prepare 1500000', 'stop', 'prepare 1500000']],
      ['closed before the playhead rested', (s) => s.follow(doc, 2_000_000, 0, 0), false, ['prepare 2000000']],
      ['playing', (s) => s.follow(doc, 500_000, 1, 0), true, ['play 500000', 'stop']],
      ['nothing asked yet', () => undefined, true, []],
    ];
    for (const [name, steps, rested, want] of cases) {
      // The page's document, told hidden when the editor window closes.
      const page = Object.assign(new EventTarget(), { visibilityState: 'visible' });
      vi.stubGlobal('document', page);
      const turn = async (state: 'hidden' | 'visible') => {
        page.visibilityState = state;
        page.dispatchEvent(new Event('visibilitychange'));
        await settled();
      };
      const { sound, calls } = recorded();
      steps(sound);
      if (rested) await settled();
      await turn('hidden');
      await turn('visible');
      expect([name, calls]).toEqual([name, want]);
    }
  });
});
