// The presentation launcher held by the control bar: its choices, the
// request it starts a recording with, the menu choices it takes, and the
// microphone's level meter and name matching. No DOM here.
import type { CommandArgs } from '../bridge';

export { targetsOf, type CaptureTarget } from '../shared/capture-targets';

export type Countdown = 0 | 3 | 5 | 10;
export const COUNTDOWNS: readonly Countdown[] = [0, 3, 5, 10];

export interface LauncherState {
  microphone: boolean;
  microphoneDeviceId: string;
  cameraDeviceId: string;
  source: string; // "area" or a capture target's id
  sourceTitle: string;
  countdownSeconds: number;
  teleprompterArmed: boolean;
  teleprompterVisible: boolean;
}

export const LAUNCHER_DEFAULT: LauncherState = {
  microphone: false,
  microphoneDeviceId: '',
  cameraDeviceId: '',
  source: 'area',
  sourceTitle: 'Area',
  countdownSeconds: 3,
  teleprompterArmed: false,
  teleprompterVisible: false,
};

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);

// A countdown the native side accepts; anything else keeps the fallback.
export function countdownOf(value: unknown, fallback: number): number {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && (COUNTDOWNS as readonly number[]).includes(n) ? n : fallback;
}

// The values of a "presentation-recording-launcher" request over the current
// state; the source is kept, as the request does not name one.
export function launcherFromRequest(state: LauncherState, payload: unknown): LauncherState {
  if (!isRecord(payload)) return state;
  const armed = typeof payload.teleprompterArmed === 'boolean' ? payload.teleprompterArmed : state.teleprompterArmed;
  return {
    ...state,
    microphone: typeof payload.microphone === 'boolean' ? payload.microphone : state.microphone,
    countdownSeconds: countdownOf(payload.countdownSeconds, state.countdownSeconds),
    microphoneDeviceId: str(payload.microphoneDeviceId, state.microphoneDeviceId),
    cameraDeviceId: str(payload.cameraDeviceId, state.cameraDeviceId),
    teleprompterArmed: armed,
    teleprompterVisible: typeof payload.teleprompterVisible === 'boolean' ? payload.teleprompterVisible : armed,
  };
}

export interface MenuSelection {
  menu: string;
  value: unknown;
  label?: unknown;
}

// A choice from one of the launcher's menus.
export function applyMenuSelection(state: LauncherState, choice: MenuSelection): LauncherState {
  switch (choice.menu) {
    case 'source': {
      const value = str(choice.value, 'area');
      const label = typeof choice.label === 'string' && choice.label !== '' ? choice.label : 'Area';
      return { ...state, source: value, sourceTitle: label };
    }
    case 'countdown': {
      const n = Number(choice.value);
      return { ...state, countdownSeconds: Number.isFinite(n) ? n : 0 };
    }
    case 'microphone':
      return { ...state, microphoneDeviceId: str(choice.value, ''), microphone: true };
    case 'camera':
      return { ...state, cameraDeviceId: str(choice.value, '') };
    default:
      return state;
  }
}

// The arguments of `start_presentation_from_launcher`.
export function startArguments(state: LauncherState): CommandArgs<'start_presentation_from_launcher'> {
  return {
    source: state.source,
    microphone: state.microphone,
    countdownSeconds: state.countdownSeconds,
    microphoneDeviceId: state.microphoneDeviceId,
    cameraDeviceId: state.cameraDeviceId,
  };
}

// ---- microphone names -------------------------------------------------------

const FILLER = ['default', 'communications', 'дефолт', 'по умолчанию', 'за замовчуванням'];

export function normaliseDeviceName(name: string): string {
  let s = name.normalize('NFKD').toLowerCase().replace(/\p{M}/gu, '');
  for (const word of FILLER) s = s.split(word).join(' ');
  return s.replace(/[^\p{L}\p{N}]+/gu, ' ').trim();
}

// The browser input that carries the native device's name, or null.
export function matchMicrophone(nativeName: string, browserLabels: readonly string[]): number | null {
  const wanted = normaliseDeviceName(nativeName);
  const names = browserLabels.map(normaliseDeviceName);
  const equal = names.indexOf(wanted);
  if (equal >= 0) return equal;
  if (wanted.length >= 5) {
    const inside = names.findIndex((n) => n.length >= 5 && (n.includes(wanted) || wanted.includes(n)));
    if (inside >= 0) return inside;
  }
  const words = (s: string) => new Set(s.split(' ').filter((w) => w.length > 2));
  const mine = words(wanted);
  let best: number | null = null;
  let bestShare = 0;
  names.forEach((n, i) => {
    const theirs = words(n);
    let shared = 0;
    for (const w of mine) if (theirs.has(w)) shared += 1;
    const share = shared / Math.max(mine.size, theirs.size, 1);
    if (shared >= 2 && share >= 0.5 && share > bestShare) {
      best = i;
      bestShare = share;
    }
  });
  return best;
}

// ---- level meter ------------------------------------------------------------

export type MeterState = 'off' | 'silent' | 'active' | 'clipping';

export interface Meter {
  shown: number; // 0..1
  clipUntil: number; // ms
  lastAt: number | null; // ms of the last frame
}

export const METER_START: Meter = { shown: 0, clipUntil: 0, lastAt: null };

export function dbfsOf(samples: ArrayLike<number>): { dbfs: number; peak: number } {
  let sum = 0;
  let peak = 0;
  for (let i = 0; i < samples.length; i += 1) {
    const v = samples[i];
    sum += v * v;
    peak = Math.max(peak, Math.abs(v));
  }
  const rms = Math.max(Math.sqrt(sum / Math.max(samples.length, 1)), 1e-7);
  return { dbfs: 20 * Math.log10(rms), peak };
}

// One animation frame of the meter at `now` ms.
export function meterStep(meter: Meter, samples: ArrayLike<number>, now: number): { meter: Meter; state: MeterState } {
  const { dbfs, peak } = dbfsOf(samples);
  const target = Math.min(Math.max((dbfs + 60) / 57, 0), 1);
  const dt = meter.lastAt === null ? 16.7 : Math.min(Math.max(now - meter.lastAt, 0), 100);
  const tau = target > meter.shown ? 55 : 280;
  const shown = meter.shown + (target - meter.shown) * (1 - Math.exp(-dt / tau));
  const clipUntil = peak >= 0.985 || dbfs >= -2 ? now + 320 : meter.clipUntil;
  const state: MeterState = now < clipUntil ? 'clipping' : dbfs <= -55 && shown < 0.06 ? 'silent' : 'active';
  return { meter: { shown, clipUntil, lastAt: now }, state };
}

// ---- settings and native devices ---------------------------------------------

// The devices of the settings' `video` section as the launcher's choice.
export function launcherFromSettings(state: LauncherState, settings: unknown): LauncherState {
  const video = isRecord(settings) && isRecord(settings.video) ? settings.video : {};
  return {
    ...state,
    microphoneDeviceId: str(video.microphoneDeviceId, state.microphoneDeviceId),
    cameraDeviceId: str(video.cameraDeviceId, state.cameraDeviceId),
  };
}

export interface AudioDevice {
  id: string;
  name: string;
  isDefault: boolean;
}

// The reply of `list_video_audio_devices`, items that are not devices left out.
export function audioDevicesOf(reply: unknown): AudioDevice[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((d): d is Record<string, unknown> => isRecord(d) && typeof d.id === 'string')
    .map((d) => ({ id: d.id as string, name: str(d.name, ''), isDefault: d.isDefault === true }));
}

export type MicrophonePick =
  | { kind: 'default' }
  | { kind: 'browser'; index: number; name: string }
  | { kind: 'unavailable' }
  | { kind: 'unmatched'; name: string };

// Which browser input the meter opens for the chosen native microphone.
export function pickMicrophone(chosenId: string, native: readonly AudioDevice[], browserLabels: readonly string[]): MicrophonePick {
  if (chosenId === '') return { kind: 'default' };
  const device = native.find((d) => d.id === chosenId);
  if (!device) return { kind: 'unavailable' };
  const index = matchMicrophone(device.name, browserLabels);
  return index === null ? { kind: 'unmatched', name: device.name } : { kind: 'browser', index, name: device.name };
}

// The name the microphone button shows for the chosen native microphone:
// '' for the default one, and null when the native list no longer has it.
export function microphoneNameOf(chosenId: string, native: readonly AudioDevice[]): string | null {
  if (chosenId === '') return '';
  const device = native.find((d) => d.id === chosenId);
  return device ? device.name || device.id : null;
}
