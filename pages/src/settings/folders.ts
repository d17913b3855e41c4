// What the folder rows show beyond the stored choice: the folder the
// program really uses when none is chosen, and for recordings the room left
// there and how fast a recording of this screen grows.
import type { Json, Invoker } from '../bridge';
import { formatBytes } from './gallery-model';
import { text, type Language } from './texts';

// The encoder's own rule for the video bitrate: pixels × frames × a
// quality factor, kept between 2 and 160 Mbit/s.
const QUALITY_FACTOR: Record<string, number> = { economy: 50, standard: 80, high: 120, maximum: 500 };

export function videoBitrateKbps(quality: Json | undefined, fps: number, width: number, height: number): number {
  const factor = QUALITY_FACTOR[typeof quality === 'string' ? quality : ''] ?? QUALITY_FACTOR.high;
  const bps = Math.min(160_000_000, Math.max(2_000_000, Math.floor((width * height * fps * factor) / 1000)));
  return Math.floor(bps / 1000);
}

export interface SizeEstimate {
  bytesPerMinute: number;
  lowerBytesPerMinute: number;
  upperBytesPerMinute: number;
}

export function estimateOf(value: unknown): SizeEstimate | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const v = value as Record<string, unknown>;
  const n = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) && x >= 0 ? x : undefined);
  const mid = n(v.bytesPerMinute), low = n(v.lowerBytesPerMinute), high = n(v.upperBytesPerMinute);
  return mid === undefined || low === undefined || high === undefined ? undefined : { bytesPerMinute: mid, lowerBytesPerMinute: low, upperBytesPerMinute: high };
}

// "Free: 41.2 GB · about 60 MB a minute (45–75 MB)"; either half alone when
// the other is not known.
export function roomText(free: number | undefined, estimate: SizeEstimate | undefined, language: Language): string {
  const parts: string[] = [];
  if (free !== undefined) parts.push(text('videoFree', language).replace('{size}', formatBytes(free, language)));
  if (estimate) {
    const mid = formatBytes(estimate.bytesPerMinute, language);
    const range = estimate.lowerBytesPerMinute === estimate.upperBytesPerMinute ? ''
      : ` (${formatBytes(estimate.lowerBytesPerMinute, language)}–${formatBytes(estimate.upperBytesPerMinute, language)})`;
    parts.push(text('videoPerMinute', language).replace('{size}', mid) + range);
  }
  return parts.join(' · ');
}

type Invoke = Invoker;

export async function videoRoom(invoke: Invoke, value: (path: readonly string[]) => Json | undefined,
  screen: { width: number; height: number }, language: Language): Promise<string> {
  const fps = value(['video', 'fps']) === 60 ? 60 : 30;
  const quality = value(['video', 'quality']);
  const audio = value(['video', 'audioBitrateKbps']);
  const [free, estimate] = await Promise.all([
    invoke('get_video_free_space').then((v) => (typeof v === 'number' ? v : undefined), () => undefined),
    invoke('estimate_video_recording_size', {
      videoBitrateKbps: videoBitrateKbps(quality, fps, screen.width, screen.height),
      audioBitrateKbps: typeof audio === 'number' ? audio : 192,
      captureSystemAudio: value(['video', 'captureSystemAudio']) === true,
      captureMicrophone: value(['video', 'captureMicrophone']) === true,
      // Only the maximum quality lets the encoder vary its rate.
      variableBitrate: quality === 'maximum',
    }).then(estimateOf, () => undefined),
  ]);
  return roomText(free, estimate, language);
}
