import { describe, expect, it } from 'vitest';
import {
  IDLE, RuntimeOrder, countdownVisible, formatElapsed, frameEditable, microphoneButton, nextRedrawMs,
  nudgeFor, pauseButton, runtimeOf, screenFor, statusText, stopEnabled, targetSizes, type Runtime,
} from '../src/shared/recording-model';
import { languageOf, text } from '../src/shared/recording-texts';
import { STOPPED_CLOCK, clockMs, followRuntime } from '../src/shared/recording-bar-clock';

const rt = (over: Partial<Runtime>): Runtime => ({ ...IDLE, ...over });

describe('screens by window label', () => {
  it('maps the four windows, anything else is the control bar', () => {
    expect(screenFor('recording-camera-preview')).toBe('camera');
    expect(screenFor('recording-countdown')).toBe('countdown');
    expect(screenFor('recording-frame')).toBe('frame');
    expect(screenFor('recording-controls')).toBe('controls');
    expect(screenFor(undefined)).toBe('controls');
  });
});

describe('countdown and frame follow the phase', () => {
  it.each([
    [rt({ phase: 'countdown' }), true],
    [rt({ phase: 'paused', resumePending: true }), true],
    [rt({ phase: 'paused' }), false],
    [rt({ phase: 'recording' }), false],
  ])('countdown visible for %o: %s', (r, visible) => expect(countdownVisible(r)).toBe(visible));

  it('targets are active only paused, editable and without a pending resume', () => {
    expect(frameEditable(rt({ phase: 'recording', regionEditable: true }))).toBe(false);
    expect(frameEditable(rt({ phase: 'paused', regionEditable: true }))).toBe(true);
    expect(frameEditable(rt({ phase: 'paused', regionEditable: true, resumePending: true }))).toBe(false);
    expect(frameEditable(rt({ phase: 'paused', regionEditable: false }))).toBe(false);
  });
});

describe('nudges and target sizes', () => {
  it('steps by key, Shift and target', () => {
    expect(nudgeFor('se', 'ArrowRight', true)).toEqual({ dx: 10, dy: 0 });
    expect(nudgeFor('move', 'ArrowRight', false)).toEqual({ dx: 1, dy: 0 });
    expect(nudgeFor('nw', 'ArrowUp', false)).toEqual({ dx: 0, dy: -2 });
    expect(nudgeFor('move', 'ArrowDown', true)).toEqual({ dx: 0, dy: 10 });
    expect(nudgeFor('move', 'Enter', false)).toBeNull();
  });
  it('matches the native ring less a pixel', () => {
    expect(targetSizes(1920, 1080, 1)).toEqual({ corner: 20, edge: 8 });
    expect(targetSizes(1280, 720, 1.5)).toEqual({ corner: 20, edge: 8 });
    expect(targetSizes(16, 16, 1)).toEqual({ corner: 6, edge: 3 });
  });
});

describe('control bar', () => {
  it('formats the elapsed time and runs it on only while recording', () => {
    expect(formatElapsed(0)).toBe('00:00');
    expect(formatElapsed(61_999)).toBe('01:01');
  });
  it('shows the recorded time, counted on between reports and held through a pause', () => {
    // [what arrives, at (page ms), then the bar's time at the next moment]
    const steps: [Partial<Runtime>, number, number, number][] = [
      [{ phase: 'countdown', durationMs: 0 }, 0, 900, 0],
      [{ phase: 'recording', durationMs: 0 }, 1000, 2000, 1000],
      [{ phase: 'recording', durationMs: 1000 }, 2010, 2500, 1490],
      // The same report again (a repeated answer, the microphone) goes on counting.
      [{ phase: 'recording', durationMs: 1000, microphoneMuted: true }, 2500, 3000, 1990],
      [{ phase: 'recording', durationMs: 2000 }, 3010, 3500, 2490],
      // Paused at 4.5 s recorded: held there, through the resume countdown.
      [{ phase: 'paused', durationMs: 2000 }, 5510, 8000, 4500],
      [{ phase: 'paused', durationMs: 2000, resumePending: true, countdownRemaining: 2 }, 7000, 8000, 4500],
      [{ phase: 'recording', durationMs: 2000 }, 8010, 8510, 5000],
      [{ phase: 'recording', durationMs: 5000 }, 8510, 9010, 5500],
      [{ phase: 'finalizing', durationMs: 5000 }, 9010, 20_000, 5500],
      // A new recording starts from nothing.
      [{ phase: 'countdown', durationMs: 0 }, 30_000, 31_000, 0],
    ];
    let clock = STOPPED_CLOCK;
    for (const [over, at, later, shown] of steps) {
      clock = followRuntime(clock, rt(over), at);
      expect(clockMs(clock, later), JSON.stringify(over)).toBe(shown);
    }
  });
  it('counts from the instant each report held, however late the page hears it', () => {
    // The page's clock runs 1000 ms ahead of the program's; each report
    // carries its instant on the program's clock. [what arrives, heard at
    // (page ms), then the bar's time at the next moment]
    const steps: [Partial<Runtime>, number, number, number][] = [
      [{ phase: 'countdown', durationMs: 0 }, 0, 900, 0],
      // Started at 5000 on the program's clock, heard 20 ms on.
      [{ phase: 'recording', durationMs: 0, durationAtMs: 5000 }, 6020, 7000, 980],
      // A second later, heard 5 ms on: the program's clock better known.
      [{ phase: 'recording', durationMs: 1000, durationAtMs: 6000 }, 7005, 7500, 1495],
      // Heard 1.4 s late: the bar had counted on, and is not put back.
      [{ phase: 'recording', durationMs: 2000, durationAtMs: 7000 }, 8400, 8500, 2495],
      // The microphone muted: the same report, counting on.
      [{ phase: 'recording', durationMs: 2000, durationAtMs: 7000, microphoneMuted: true }, 8600, 8700, 2695],
      // Paused at 2.6 s recorded, heard late: held where the recorder stood.
      [{ phase: 'paused', durationMs: 2600, durationAtMs: 7600 }, 9000, 9500, 2600],
      [{ phase: 'paused', durationMs: 2600, durationAtMs: 7600, resumePending: true, countdownRemaining: 1 }, 10_000, 10_500, 2600],
      // Resumed at 10600, heard 95 ms on.
      [{ phase: 'recording', durationMs: 2600, durationAtMs: 10_600 }, 11_700, 12_000, 2995],
      // The stop: the time stands where it had counted to.
      [{ phase: 'finalizing', durationMs: 2600, durationAtMs: 10_600 }, 12_100, 20_000, 3095],
      [{ phase: 'countdown', durationMs: 0, durationAtMs: null }, 30_000, 31_000, 0],
    ];
    let clock = STOPPED_CLOCK;
    for (const [over, at, later, shown] of steps) {
      clock = followRuntime(clock, rt(over), at);
      expect(clockMs(clock, later), JSON.stringify(over)).toBe(shown);
    }
  });
  it('reads the instant a report held, or none', () => {
    expect(runtimeOf({ durationAtMs: 1234.5 }).durationAtMs).toBe(1234.5);
    expect(runtimeOf({ durationAtMs: null }).durationAtMs).toBeNull();
    expect(runtimeOf({}).durationAtMs).toBeNull();
  });
  it('redraws where the shown second turns while recording, else four times a second', () => {
    const cases: [Runtime['phase'], number, number][] = [
      ['recording', 0, 250],
      ['recording', 760, 245],
      ['recording', 999, 6],
      ['recording', 1000, 250],
      ['recording', 4998.4, 7],
      ['paused', 999, 250],
      ['finalizing', 999, 250],
      ['countdown', 999, 250],
    ];
    for (const [phase, elapsed, wait] of cases) expect(nextRedrawMs(rt({ phase }), elapsed), `${phase} ${elapsed}`).toBe(wait);
  });
  it('states the phase', () => {
    expect(statusText(rt({ phase: 'finalizing' }), false, 'en')).toBe('Processing video…');
    expect(statusText(rt({ phase: 'recording' }), true, 'en')).toBe('Processing video…');
    expect(statusText(rt({ phase: 'paused', resumePending: true, countdownRemaining: 2 }), false, 'en')).toBe('Resuming in 2');
    // Worded to stay on one line of the bar (its own window test measures it).
    expect(statusText(rt({ phase: 'paused', resumePending: true, countdownRemaining: 2 }), false, 'ru')).toBe('Запись через 2');
    expect(statusText(rt({ phase: 'paused', resumePending: true, countdownRemaining: 3 }), false, 'uk')).toBe('Запис через 3');
    expect(statusText(rt({ phase: 'countdown', countdownRemaining: null }), false, 'en')).toBe('Starting in …');
    expect(statusText(rt({ phase: 'paused' }), false, 'uk')).toBe('Пауза');
    expect(statusText(rt({ phase: 'recording' }), false, 'ru')).toBe('Запись');
  });
  it('enables pause, microphone and stop by phase', () => {
    expect(pauseButton(rt({ phase: 'recording' }), false, false, 'en')).toEqual({ enabled: true, label: 'Pause recording' });
    expect(pauseButton(rt({ phase: 'paused' }), false, false, 'en')).toEqual({ enabled: true, label: 'Resume recording' });
    expect(pauseButton(rt({ phase: 'paused', resumePending: true }), false, false, 'en').enabled).toBe(false);
    expect(pauseButton(rt({ phase: 'recording' }), true, false, 'en').enabled).toBe(false);
    expect(microphoneButton(rt({ phase: 'recording' }), 'en')).toEqual({
      enabled: false, label: 'Microphone is disabled in settings',
    });
    expect(microphoneButton(rt({ phase: 'countdown', microphoneAvailable: true, microphoneMuted: true }), 'en')).toEqual({
      enabled: true, label: 'Unmute microphone',
    });
    expect(stopEnabled(rt({ phase: 'countdown' }), false)).toBe(true);
    expect(stopEnabled(rt({ phase: 'countdown' }), true)).toBe(false);
    expect(stopEnabled(rt({ phase: 'finalizing' }), false)).toBe(false);
  });
});

describe('runtime order and texts', () => {
  it('drops a reply that a newer event overtook', () => {
    const order = new RuntimeOrder();
    const ticket = order.ticket();
    expect(order.current(ticket)).toBe(true);
    order.event();
    expect(order.current(ticket)).toBe(false);
  });
  it('reads the runtime record defensively', () => {
    expect(runtimeOf({ phase: 'paused', regionEditable: true, countdownRemaining: 3 })).toMatchObject({
      phase: 'paused', regionEditable: true, countdownRemaining: 3, durationMs: 0,
    });
    expect(runtimeOf(null).phase).toBe('idle');
  });
  it('has three languages, Russian when unknown', () => {
    expect(languageOf('en')).toBe('en');
    expect(languageOf(undefined)).toBe('ru');
    expect(text('getReady', 'uk')).toBe('Приготуйтеся');
    expect(text('areaFailed', 'en')).toBe('Could not change the recording area. Try again');
  });
});
