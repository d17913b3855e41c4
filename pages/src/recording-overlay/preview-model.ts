// The camera preview window's model: its session and configuration as the
// control bar sends them, the camera's pictures as the native side gives
// them, the toolbar's menus and the crop square. No DOM here.
import { PROFILES, clampCrop, clampOpacity, type CameraModeInfo, type Profile } from './camera';

export const OPACITY_STEPS: readonly number[] = [100, 75, 50, 30, 15, 5];

export interface PreviewConfiguration {
  sessionId: number;
  cameraModes: CameraModeInfo[];
  selectedMode: string;
  encodingProfile: Profile;
  encodingBitrates: [number, number, number];
  opacity: number;
  cropX: number;
  cropY: number;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

// The payload of "recording-camera-preview-configuration" or
// "-settings-applied"; null without a session number.
export function configurationOf(payload: unknown): PreviewConfiguration | null {
  if (!isRecord(payload) || typeof payload.sessionId !== 'number' || !Number.isSafeInteger(payload.sessionId)) return null;
  const modes: CameraModeInfo[] = [];
  if (Array.isArray(payload.cameraModes)) {
    for (const m of payload.cameraModes) {
      if (!isRecord(m) || typeof m.mode !== 'string') continue;
      const rates = Array.isArray(m.bitrates) && m.bitrates.length === 3 ? m.bitrates.map(Number) : [0, 0, 0];
      modes.push({ mode: m.mode, label: typeof m.label === 'string' ? m.label : m.mode, bitrates: [rates[0], rates[1], rates[2]] });
    }
  }
  const rates = Array.isArray(payload.encodingBitrates) ? payload.encodingBitrates.map(Number) : [0, 0, 0];
  const profile = PROFILES.find((p) => p === payload.encodingProfile) ?? 'high';
  return {
    sessionId: payload.sessionId,
    cameraModes: modes,
    selectedMode: typeof payload.selectedMode === 'string' ? payload.selectedMode : '',
    encodingProfile: profile,
    encodingBitrates: [rates[0] ?? 0, rates[1] ?? 0, rates[2] ?? 0],
    opacity: clampOpacity(finite(payload.opacity, 1)),
    cropX: clampCrop(finite(payload.cropX, 50)),
    cropY: clampCrop(finite(payload.cropY, 50)),
  };
}

export interface PreviewState {
  visible: boolean;
  opacity: number;
  interactive: boolean;
}

export function previewStateOf(payload: unknown, current: PreviewState): PreviewState {
  if (!isRecord(payload)) return current;
  return {
    visible: typeof payload.visible === 'boolean' ? payload.visible : current.visible,
    opacity: clampOpacity(finite(payload.opacity, current.opacity)),
    interactive: typeof payload.interactive === 'boolean' ? payload.interactive : current.interactive,
  };
}

export interface Picture {
  width: number;
  height: number;
  rgba: Uint8ClampedArray<ArrayBuffer>;
}

// The reply of `get_recording_camera_frame`: width and height as 32-bit
// little-endian numbers, then the RGBA rows; null when it does not add up.
export function pictureOf(reply: unknown): Picture | null {
  if (!(reply instanceof ArrayBuffer) || reply.byteLength < 8) return null;
  const view = new DataView(reply);
  const width = view.getUint32(0, true);
  const height = view.getUint32(4, true);
  if (width === 0 || height === 0 || reply.byteLength !== 8 + width * height * 4) return null;
  return { width, height, rgba: new Uint8ClampedArray(reply, 8) };
}

// How wide a picture the preview asks for: enough to cover the window at
// the screen's density, never more than the native limit.
export function pictureWidthFor(width: number, height: number, ratio: number, aspect = 16 / 9): number {
  const r = ratio > 0 && Number.isFinite(ratio) ? ratio : 1;
  const cover = Math.max(width, height * aspect) * r;
  return Math.min(Math.max(Math.ceil(cover), 64), 1920);
}

// The crop square's place (its left and top in percent of the free room)
// from the crop: the picture is mirrored, so the horizontal place is 100
// less `cropX`.
export function squareFromCrop(cropX: number, cropY: number): { left: number; top: number } {
  return { left: 100 - clampCrop(cropX), top: clampCrop(cropY) };
}

export function cropFromSquare(left: number, top: number): { cropX: number; cropY: number } {
  return { cropX: 100 - clampCrop(left), cropY: clampCrop(top) };
}

// The place in percent of the free room for a pointer at (x, y) in a box of
// (width, height) holding a square of side `side`, grabbed at its centre.
export function squarePlaceAt(x: number, y: number, width: number, height: number, side: number): { left: number; top: number } {
  const free = (extent: number, at: number) => (extent - side <= 0 ? 50 : ((at - side / 2) / (extent - side)) * 100);
  return { left: clampCrop(free(width, x)), top: clampCrop(free(height, y)) };
}

export interface MenuEntry {
  kind: 'opacity' | 'mode' | 'profile' | 'heading';
  value: string;
  label: string;
  selected: boolean;
}

export function opacityEntries(opacity: number): MenuEntry[] {
  const current = Math.round(opacity * 100);
  return OPACITY_STEPS.map((p) => ({ kind: 'opacity', value: String(p / 100), label: `${p}%`, selected: p === current }));
}

const PROFILE_LABEL: Record<Profile, string> = { economy: 'Economy', high: 'High', maximum: 'Maximum' };

// The mode menu: the modes (shown without " FPS"), then the profiles of the
// selected mode with their rates.
export function modeEntries(config: PreviewConfiguration, qualityHeading: string): MenuEntry[] {
  const out: MenuEntry[] = config.cameraModes.map((m) => ({
    kind: 'mode',
    value: m.mode,
    label: m.label.replace(/ FPS$/, ''),
    selected: m.mode === config.selectedMode,
  }));
  out.push({ kind: 'heading', value: '', label: qualityHeading, selected: false });
  PROFILES.forEach((p, i) =>
    out.push({
      kind: 'profile',
      value: p,
      label: `${PROFILE_LABEL[p]} · ${config.encodingBitrates[i]} Mbps`,
      selected: p === config.encodingProfile,
    }),
  );
  return out;
}
