// Going back to the start screen from a Reels project just made: the
// project is written through its owner and then let go, so nothing is lost
// and the program's owner, which refuses to retire a document it never
// wrote, lets it go.
import { afterAll, describe, expect, it, vi } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { reelsProject } from '../src/nle/reels/reels';
import { fakeReelsAgent } from './reels-agent-fake';
import { probe, seeded } from './nle-fixtures';


// The program's owner as far as leaving goes: mounted, it is unsaved until
// the package writer writes its project; retiring unsaved is refused.
function program() {
  const calls: string[] = [];
  let saved = false;
  const invoke = fakeInvoke(async (command, args) => {
    calls.push(command);
    if (command === 'nle_reels_save') {
      expect(args.projectPath).toBe('/p/Demo.vexlo');
      saved = true;
      return null;
    }
    if (command === 'reels_update_retire') {
      if (!saved && args.discard !== true) throw 'REELS_UPDATE_UNSAVED';
      return null;
    }
    throw new Error(`unexpected ${command}`);
  });
  return { calls, invoke };
}

// The page's own update preparation listens on the native bridge, which a
// case has not; this file's workspace registers with a stand-in.
vi.doMock('../src/shared/update-preparation', () => ({ pageUpdatePreparation: () => ({ register: () => undefined }) }));
const { ReelsWorkspace } = await import('../src/nle/reels/reels-workspace');
afterAll(() => {
  vi.doUnmock('../src/shared/update-preparation');
  vi.resetModules();
});

describe('leaving a Reels project', () => {
  it('writes the project just made through its owner, then lets it go', async () => {
    const { calls, invoke } = program();
    const project = reelsProject('Demo', [probe({ durationUs: 8_000_000, width: 640, height: 360 })], { width: 1080, height: 1920 }, 30, seeded(5), new Date(0));
    const base = fakeReelsAgent(invoke, { projectPath: '/p/Demo.vexlo', ownerId: '7', project });
    const left = vi.fn();
    const workspace = new ReelsWorkspace({} as HTMLElement, base, { language: 'ru', leave: left });
    await workspace.retire();
    expect(calls).toEqual(['nle_reels_save', 'reels_update_retire']);
  });
});
