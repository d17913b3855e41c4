// The control bar's time: the recorded time, counted on between the
// worker's reports. The worker reports the recorded time once a second of
// frames; a runtime that arrives without a new report (a pause, the
// microphone, a repeated answer) carries the count on instead of starting
// it again from the last report, which read up to a second short and froze
// a pause at the last whole report.
import type { Runtime } from './recording-model';

export interface BarClock {
  baseMs: number;   // the recorded time at `at`
  at: number;       // the page's clock when `baseMs` held
  running: boolean; // counting on from `at`
  reportMs: number; // the last report taken
}

export const STOPPED_CLOCK: BarClock = { baseMs: 0, at: 0, running: false, reportMs: 0 };

export function clockMs(clock: BarClock, now: number): number {
  return clock.baseMs + (clock.running ? Math.max(0, now - clock.at) : 0);
}

// The clock after `rt` arrived at `now`.
export function followRuntime(clock: BarClock, rt: Runtime, now: number): BarClock {
  const running = rt.phase === 'recording' && !rt.resumePending;
  const recorded = rt.phase === 'recording' || rt.phase === 'paused' || rt.phase === 'finalizing' || rt.phase === 'ready';
  // Before a recording, or a report of its own: the worker's time.
  if (!recorded || rt.durationMs !== clock.reportMs) return { baseMs: rt.durationMs, at: now, running, reportMs: rt.durationMs };
  return { baseMs: clockMs(clock, now), at: now, running, reportMs: clock.reportMs };
}
