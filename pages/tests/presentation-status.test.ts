import { describe, expect, it } from 'vitest';
import { attachmentText, presentationFinished, presentationOf, presentationText } from '../src/settings/presentation-status';

describe('the latest presentation and the camera attachment on the Overview', () => {
  it('reads the presentation project and words it', () => {
    const p = presentationOf({ videoPath: '/v/Talk.mp4', width: 1920, height: 1080, durationMs: 83_400, mediaResources: {} });
    expect(p).toEqual({ videoPath: '/v/Talk.mp4', width: 1920, height: 1080, durationMs: 83_400 });
    expect(presentationText(p!, 'en')).toBe('Latest presentation: Talk.mp4 · 1920×1080 · 1:23');
    expect(presentationOf(null)).toBeUndefined();
    expect(presentationOf({ videoPath: '' })).toBeUndefined();
  });

  it.each([
    [{ state: 'pending' }, 'en', 'Adding the camera recording to the project…'],
    [{ state: 'attached', projectPath: '/v/Talk.vexlo' }, 'uk', 'Запис камери додано до проєкту Talk.vexlo'],
    [{ state: 'failed', message: 'disk full' }, 'ru', 'Запись камеры не добавлена: disk full'],
  ] as const)('camera %o reads in %s as %s', (a, language, shown) => expect(attachmentText(a, language)).toBe(shown));
});

describe('when the Overview reads the latest presentation again', () => {
  it.each([
    [{ phase: 'ready', mode: 'presentation' }, true],
    [{ phase: 'finalizing', mode: 'presentation' }, false],
    [{ phase: 'recording', mode: 'presentation' }, false],
    [{ phase: 'ready', mode: 'quick' }, false],
    [{ phase: 'recoverableError', mode: 'presentation' }, false],
    [{ phase: 'idle' }, false],
    [null, false],
  ])('a runtime %o: %s', (payload, again) => expect(presentationFinished(payload)).toBe(again));
});
