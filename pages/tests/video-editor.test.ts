import { describe, expect, it } from 'vitest';
import { openLatestProject, projectOfRecording } from '../src/settings/video-editor';

describe('the way into the video editor', () => {
  it.each([
    ['/home/u/Videos/Recording 1.mp4', '/home/u/Videos/Recording 1.vexlo'],
    ['/v/a.b.mkv', '/v/a.b.vexlo'],
    ['/v.d/noext', '/v.d/noext.vexlo'],
    ['/v/.hidden', '/v/.hidden.vexlo'],
  ])('the recording %s keeps its project at %s', (video, project) => expect(projectOfRecording(video)).toBe(project));

  const host = (latest: unknown, fail?: string) => {
    const calls: [string, unknown][] = [];
    const invoke = async <T>(command: string, args?: Record<string, unknown>): Promise<T> => {
      calls.push([command, args]);
      if (command === 'nle_open_workspace' && fail) throw fail;
      return (command === 'get_latest_nle_project_path' ? latest : null) as T;
    };
    return { calls, invoke };
  };

  it('opens the editor on the latest project', async () => {
    const h = host('/v/Latest.vexlo');
    expect(await openLatestProject(h.invoke)).toBe(true);
    expect(h.calls).toEqual([['get_latest_nle_project_path', undefined], ['nle_open_workspace', { projectPath: '/v/Latest.vexlo' }]]);
  });

  it.each([null, ''])('opens nothing when there is no project (%j)', async (latest) => {
    const h = host(latest);
    expect(await openLatestProject(h.invoke)).toBe(false);
    expect(h.calls.map((c) => c[0])).toEqual(['get_latest_nle_project_path']);
  });

  it('passes the opening failure on to be shown', async () => {
    await expect(openLatestProject(host('/v/x.vexlo', 'no window').invoke)).rejects.toBe('no window');
  });
});

describe('the editor not brought up', () => {
  it.each([
    ['en', 'The editor did not open. Wait a moment and try again.'],
    ['ru', 'Редактор не открылся. Подождите немного и попробуйте ещё раз.'],
    ['uk', 'Редактор не відкрився. Зачекайте трохи й спробуйте ще раз.'],
  ] as const)('says so in a sentence (%s), never the program\'s code', async (language, sentence) => {
    const { editorNotOpened } = await import('../src/settings/video-editor');
    expect(editorNotOpened('NLE_UPDATE_WINDOW_FROZEN', language)).toBe(sentence);
  });
});
