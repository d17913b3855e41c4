// What the recording chrome shows and sends, as plain functions of the
// video runtime, so that the page itself only draws and wires events.
import { text, type Language } from './recording-texts';

export type Phase =
  | 'idle' | 'selecting' | 'countdown' | 'recording' | 'paused' | 'finalizing' | 'ready' | 'recoverableError';

export type RecordingMode = 'quick' | 'presentation' | null;

export interface Runtime {
  mode: RecordingMode;
  phase: Phase;
  countdownRemaining: number | null;
  resumePending: boolean;
  durationMs: number;
  // When `durationMs` held, on the program's monotonic clock (ms); null
  // until the recorder told it.
  durationAtMs: number | null;
  microphoneAvailable: boolean;
  microphoneMuted: boolean;
  regionEditable: boolean;
}

export const IDLE: Runtime = {
  mode: null, phase: 'idle', countdownRemaining: null, resumePending: false, durationMs: 0, durationAtMs: null,
  microphoneAvailable: false, microphoneMuted: false, regionEditable: false,
};

export function runtimeOf(value: unknown): Runtime {
  const v = (value ?? {}) as Record<string, unknown>;
  return {
    mode: v.mode === 'quick' || v.mode === 'presentation' ? v.mode : null,
    phase: (typeof v.phase === 'string' ? v.phase : 'idle') as Phase,
    countdownRemaining: typeof v.countdownRemaining === 'number' ? v.countdownRemaining : null,
    resumePending: v.resumePending === true,
    durationMs: typeof v.durationMs === 'number' ? v.durationMs : 0,
    durationAtMs: typeof v.durationAtMs === 'number' && Number.isFinite(v.durationAtMs) ? v.durationAtMs : null,
    microphoneAvailable: v.microphoneAvailable === true,
    microphoneMuted: v.microphoneMuted === true,
    regionEditable: v.regionEditable === true,
  };
}

export type Screen = 'camera' | 'countdown' | 'frame' | 'controls';

export function screenFor(label: string | undefined): Screen {
  if (label === 'recording-camera-preview') return 'camera';
  if (label === 'recording-countdown') return 'countdown';
  if (label === 'recording-frame') return 'frame';
  return 'controls';
}

export function countdownVisible(rt: Runtime): boolean {
  return rt.phase === 'countdown' || (rt.phase === 'paused' && rt.resumePending);
}

export function frameEditable(rt: Runtime): boolean {
  return rt.phase === 'paused' && rt.regionEditable && !rt.resumePending;
}

export type Edge = 'nw' | 'ne' | 'se' | 'sw' | 'move';
export const TARGETS: { id: string; edge: Edge }[] = [
  { id: 'nw', edge: 'nw' }, { id: 'ne', edge: 'ne' }, { id: 'se', edge: 'se' }, { id: 'sw', edge: 'sw' },
  { id: 'n', edge: 'move' }, { id: 'e', edge: 'move' }, { id: 's', edge: 'move' }, { id: 'w', edge: 'move' },
];

// An arrow key on a target: 10 pixels with Shift, else 1 for a move and 2
// for a corner, in the arrow's direction; null for any other key.
export function nudgeFor(edge: Edge, key: string, shift: boolean): { dx: number; dy: number } | null {
  const step = shift ? 10 : edge === 'move' ? 1 : 2;
  switch (key) {
    case 'ArrowLeft': return { dx: -step, dy: 0 };
    case 'ArrowRight': return { dx: step, dy: 0 };
    case 'ArrowUp': return { dx: 0, dy: -step };
    case 'ArrowDown': return { dx: 0, dy: step };
    default: return null;
  }
}

// Target sizes in layout pixels for a frame of this layout size: the same
// corner and border as the native grab ring, less one pixel.
export function targetSizes(width: number, height: number, ratio: number): { corner: number; edge: number } {
  const r = ratio > 0 && Number.isFinite(ratio) ? ratio : 1;
  const d = Math.min(Math.round(width * r), Math.round(height * r));
  const corner = Math.min(Math.ceil(21 * r), Math.max(1, Math.floor((d - 2) / 2)));
  const edge = Math.min(Math.ceil(9 * r), Math.max(1, Math.floor(d / 4)));
  return { corner: Math.floor(corner / r) - 1, edge: Math.floor(edge / r) - 1 };
}

export function formatElapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(total / 60))}:${pad(total % 60)}`;
}

// How long until the bar's next redraw: while recording, the moment the
// shown second turns (a few milliseconds past it, so the floor has moved),
// when that comes within a quarter second; otherwise a quarter second, for
// the busy states' status. A fixed quarter-second beat showed each second
// up to 250 ms late.
export function nextRedrawMs(rt: Runtime, elapsed: number): number {
  const quarter = 250;
  if (rt.phase !== 'recording') return quarter;
  const untilTurn = 1000 - (Math.max(0, Math.floor(elapsed)) % 1000) + 5;
  return Math.min(quarter, untilTurn);
}

export function statusText(rt: Runtime, stopping: boolean, language: Language): string {
  if (rt.phase === 'finalizing' || stopping) return text('processing', language);
  if (rt.resumePending) return text('resumingIn', language, rt.countdownRemaining);
  if (rt.phase === 'countdown') return text('startingIn', language, rt.countdownRemaining);
  if (rt.phase === 'paused') return text('paused', language);
  return text('recording', language);
}

export interface ButtonState {
  enabled: boolean;
  label: string;
}

export function pauseButton(rt: Runtime, busy: boolean, stopping: boolean, language: Language): ButtonState {
  const enabled = (rt.phase === 'recording' || rt.phase === 'paused') && !rt.resumePending && !busy && !stopping;
  return { enabled, label: text(rt.phase === 'paused' ? 'resume' : 'pause', language) };
}

export function microphoneButton(rt: Runtime, language: Language): ButtonState {
  const live = rt.phase === 'countdown' || rt.phase === 'recording' || rt.phase === 'paused';
  if (!rt.microphoneAvailable) return { enabled: false, label: text('micDisabled', language) };
  return { enabled: live, label: text(rt.microphoneMuted ? 'unmute' : 'mute', language) };
}

export function stopEnabled(rt: Runtime, stopping: boolean): boolean {
  return !stopping && (rt.phase === 'countdown' || rt.phase === 'recording' || rt.phase === 'paused');
}

// Counts the runtime updates, so that the reply to a request made before a
// newer event is not applied over it.
export class RuntimeOrder {
  private seen = 0;
  event(): void {
    this.seen++;
  }
  ticket(): number {
    return this.seen;
  }
  current(ticket: number): boolean {
    return ticket === this.seen;
  }
}
