// The control bar's time: the recorded time, counted on between the
// worker's reports. The worker reports the recorded time once a second of
// frames, with the instant on the program's monotonic clock when it held;
// the bar counts on from that instant, not from when the page heard the
// report, so a report delivered late (a busy machine, a busy page) does not
// put the bar's time back. A runtime that arrives without a new report (a
// pause, the microphone, a repeated answer) carries the count on instead of
// starting it again from the last report, which read up to a second short
// and froze a stop at the last whole report.
import type { Runtime } from './recording-model';

export interface BarClock {
  baseMs: number;          // the recorded time at `at`
  at: number;              // the page's clock when `baseMs` held
  running: boolean;        // counting on from `at`
  reportMs: number;        // the last report taken
  reportAt: number | null; // its instant on the program's clock, when told
  // The page's clock less the program's, as near as the reports heard
  // tell: each is heard after the instant it carries, so the least
  // difference seen is the nearest (its delivery the quickest); Infinity
  // before any report carried an instant.
  offsetMs: number;
}

export const STOPPED_CLOCK: BarClock = { baseMs: 0, at: 0, running: false, reportMs: 0, reportAt: null, offsetMs: Infinity };

export function clockMs(clock: BarClock, now: number): number {
  return clock.baseMs + (clock.running ? Math.max(0, now - clock.at) : 0);
}

// The clock after `rt` arrived at `now` (the page's clock).
export function followRuntime(clock: BarClock, rt: Runtime, now: number): BarClock {
  const running = rt.phase === 'recording' && !rt.resumePending;
  const recorded = rt.phase === 'recording' || rt.phase === 'paused' || rt.phase === 'finalizing' || rt.phase === 'ready';
  const offsetMs = rt.durationAtMs === null ? clock.offsetMs : Math.min(clock.offsetMs, now - rt.durationAtMs);
  const report = { reportMs: rt.durationMs, reportAt: rt.durationAtMs, offsetMs };
  // The page's clock when the report held: its instant where told, else
  // when it was heard.
  const heldAt = rt.durationAtMs === null ? now : rt.durationAtMs + offsetMs;
  // Before a recording: the worker's time.
  if (!recorded) return { baseMs: rt.durationMs, at: heldAt, running, ...report };
  const sameReport = rt.durationMs === clock.reportMs && rt.durationAtMs === clock.reportAt;
  // A report of its own, or the one taken still counting on (the clock
  // placed again as the program's clock is better known): from the report.
  if (!sameReport || (running && clock.running && rt.durationAtMs !== null))
    return { baseMs: rt.durationMs, at: heldAt, running, ...report };
  return { baseMs: clockMs(clock, now), at: now, running, reportMs: clock.reportMs, reportAt: clock.reportAt, offsetMs };
}
