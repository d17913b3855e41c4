// The program's caption fonts in the page: a face of a family the program
// ships, asked from the program once and added to the page's fonts, so the
// painter draws captions in the very file the subtitles of the export use.
import type { Invoke } from '../document/session';

// A face made ready to draw: its weight, and its height above and below
// the baseline in ems as the subtitles' renderer measures it (unknown for
// a font of the system).
export interface CaptionFace {
  weight: number;
  metrics?: FaceMetrics;
}

export interface FaceMetrics {
  ascent: number;
  descent: number;
}

// The face of `family` nearest `weight` made ready to draw.
export type CaptionFonts = (family: string, weight: number) => Promise<CaptionFace>;

// Faces asked for, by family and weight, for every window's painter alike;
// a face that failed is asked again next time.
const asked = new Map<string, Promise<CaptionFace>>();

function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A font file's ascent and descent as the subtitles' renderer sizes a font
// by them: the Windows ascent and descent of its OS/2 table, those of its
// horizontal header when both are zero, in ems; null for bytes that are no
// such font.
export function faceMetrics(bytes: Uint8Array): FaceMetrics | null {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  try {
    const tables = new Map<string, number>();
    for (let i = 0, n = v.getUint16(4); i < n; ++i) {
      const at = 12 + 16 * i;
      tables.set(String.fromCharCode(...bytes.subarray(at, at + 4)), v.getUint32(at + 8));
    }
    const [head, os2, hhea] = [tables.get('head'), tables.get('OS/2'), tables.get('hhea')];
    if (head === undefined) return null;
    const em = v.getUint16(head + 18);
    if (em === 0) return null;
    if (os2 !== undefined && v.getInt16(os2 + 74) + v.getInt16(os2 + 76) !== 0)
      return { ascent: v.getInt16(os2 + 74) / em, descent: v.getInt16(os2 + 76) / em };
    return hhea === undefined ? null : { ascent: v.getInt16(hhea + 4) / em, descent: -v.getInt16(hhea + 6) / em };
  } catch {
    // A table past the end of the bytes.
    return null;
  }
}

async function loadFace(invoke: Invoke, family: string, weight: number): Promise<CaptionFace> {
  const reply = (await invoke('nle_caption_font', { family, weight })) as { weight?: unknown; base64?: unknown } | null;
  if (typeof reply?.base64 !== 'string' || typeof reply.weight !== 'number') throw new Error(`no face of ${family}`);
  const bytes = base64Bytes(reply.base64);
  const metrics = faceMetrics(bytes);
  const face = new FontFace(family, bytes, { weight: String(reply.weight) });
  await face.load();
  document.fonts.add(face);
  return metrics ? { weight: reply.weight, metrics } : { weight: reply.weight };
}

export function shippedCaptionFonts(invoke: Invoke): CaptionFonts {
  return (family, weight) => {
    const key = `${family}\n${weight}`;
    const found = asked.get(key);
    if (found) return found;
    const loading = loadFace(invoke, family, weight);
    asked.set(key, loading);
    loading.catch(() => asked.delete(key));
    return loading;
  };
}
