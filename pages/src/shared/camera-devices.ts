// The cameras the program lists for recording, with their modes: the
// control bar's camera and the launcher menu read the same reply.
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface CameraModeInfo {
  mode: string; // "<width>x<height>@<rate>"
  label: string;
  bitrates: [number, number, number]; // Mbit/s: economy, high, maximum
}

export interface CameraDevice {
  id: string;
  name: string;
  modes: CameraModeInfo[];
}

// The reply of `list_recording_cameras`, items that are not cameras left out.
export function camerasOf(reply: unknown): CameraDevice[] {
  if (!Array.isArray(reply)) return [];
  const out: CameraDevice[] = [];
  for (const item of reply) {
    if (!isRecord(item) || typeof item.id !== 'string' || !Array.isArray(item.modes)) continue;
    const modes: CameraModeInfo[] = [];
    for (const m of item.modes) {
      if (!isRecord(m) || typeof m.mode !== 'string' || !Array.isArray(m.bitrates) || m.bitrates.length !== 3) continue;
      const [e, h, x] = m.bitrates.map(Number);
      modes.push({ mode: m.mode, label: typeof m.label === 'string' ? m.label : m.mode, bitrates: [e, h, x] });
    }
    out.push({ id: item.id, name: typeof item.name === 'string' ? item.name : '', modes });
  }
  return out;
}
