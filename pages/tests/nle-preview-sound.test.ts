import { describe, expect, it } from 'vitest';
import { blankDocument } from '../src/nle/document/document';
import { PreviewSound } from '../src/nle/preview/preview-sound';
import { seeded } from './nle-fixtures';

// What the program was asked: the command and, for a play, where from and
// the page's wall-clock moment the playhead was there.
async function asked(steps: (sound: PreviewSound) => void): Promise<string[]> {
  const calls: string[] = [];
  const sound = new PreviewSound(async (command, bytes) => {
    const body = bytes.length ? JSON.parse(new TextDecoder().decode(bytes)) : {};
    calls.push(command === 'nle_preview_sound_play' ? `play ${body.fromUs} ${body.sentAtMs - performance.timeOrigin}` : 'stop');
    return null;
  }, () => undefined);
  steps(sound);
  await new Promise((done) => setTimeout(done, 0));
  await new Promise((done) => setTimeout(done, 0));
  return calls;
}

describe('preview sound', () => {
  const doc = blankDocument('Test', seeded(), new Date(0));

  it('plays from the playhead at normal speed only, once while the playhead runs on', async () => {
    expect(
      await asked((s) => {
        s.follow(doc, 1_000_000, 0, 0); // paused: nothing
        s.follow(doc, 1_000_000, 1, 100); // play
        s.follow(doc, 1_016_000, 1, 116); // the next display frame
        s.follow(doc, 1_100_000, 1, 200);
        s.follow(doc, 1_100_000, 2, 200); // the shuttle's double speed is silent
        s.follow(doc, 1_100_000, 0, 200);
      }),
    ).toEqual(['play 1000000 100', 'stop']);
  });

  it('starts again from a jump while playing and from an edit', async () => {
    const edited = { ...doc, revision: doc.revision + 1 };
    expect(
      await asked((s) => {
        s.follow(doc, 0, 1, 0);
        s.follow(doc, 3_000_000, 1, 16); // a click on the ruler
        s.follow(edited, 3_016_000, 1, 32); // a mute while playing
      }),
    ).toEqual(['play 0 0', 'play 3000000 16', 'play 3016000 32']);
  });
});
