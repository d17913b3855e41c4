import { describe, expect, it } from 'vitest';
import { START_ACTIONS, recordingLive } from '../src/settings/start';
import { runtimeOf } from '../src/shared/recording-model';

describe('the overview start buttons and live recording', () => {
  it('each start button calls its own command', () => {
    expect(Object.fromEntries(START_ACTIONS.map((a) => [a.id, a.command]))).toEqual({
      'start-screenshot': 'begin_screenshot',
      'start-recognize': 'begin_capture',
      'start-screenshot-group': 'begin_screenshot_group',
      'start-quick-recording': 'begin_quick_recording',
      'start-presentation-recording': 'begin_presentation_recording',
    });
  });

  it.each([
    ['idle', false], ['selecting', false], ['countdown', true], ['recording', true], ['paused', true],
    ['finalizing', true], ['ready', false], ['recoverableError', false],
  ])('a recording in phase %s shows the live strip: %s', (phase, shown) =>
    expect(recordingLive(runtimeOf({ phase }))).toBe(shown));
});
