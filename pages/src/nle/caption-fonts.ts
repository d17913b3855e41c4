// The program's caption fonts in the page: a face of a family the program
// ships, asked from the program once and added to the page's fonts, so the
// painter draws captions in the very file the subtitles of the export use.
import type { Invoke } from './session';

// The face of `family` nearest `weight` made ready to draw; its weight.
export type CaptionFonts = (family: string, weight: number) => Promise<number>;

// Faces asked for, by family and weight, for every window's painter alike;
// a face that failed is asked again next time.
const asked = new Map<string, Promise<number>>();

function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function loadFace(invoke: Invoke, family: string, weight: number): Promise<number> {
  const reply = (await invoke('nle_caption_font', { family, weight })) as { weight?: unknown; base64?: unknown } | null;
  if (typeof reply?.base64 !== 'string' || typeof reply.weight !== 'number') throw new Error(`no face of ${family}`);
  const face = new FontFace(family, base64Bytes(reply.base64), { weight: String(reply.weight) });
  await face.load();
  document.fonts.add(face);
  return reply.weight;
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
