// Still pictures for the paused preview. The player seeks by flushing and
// decoding from the key frame, a quarter of a second or more per jump; the
// program keeps a decoder open per file and answers "the picture at this
// time" on the media scheme, so a scrub or a jump shows its exact frame at
// once. Playback still runs through the player.
import { fetchBytes } from '../../bridge';
import type { Obj } from '../document/document';

// The reply body: width and height (32-bit), the picture's start in µs
// (64-bit), little-endian, then the RGBA rows.
const HEAD_BYTES = 16;
const WIDEST = 3840;

export interface Still {
  width: number;
  height: number;
  startUs: number;
  rgba: Uint8ClampedArray<ArrayBuffer>;
}

export function stillUrl(mediaUrl: string, timeUs: number, width: number, slot: number): string {
  const base = mediaUrl.split('#')[0].split('?')[0];
  const w = Math.max(0, Math.min(WIDEST, Math.round(width)));
  return `${base}?frame=${Math.max(0, Math.floor(timeUs))}&width=${w}&slot=${Math.max(0, Math.floor(slot))}`;
}

export function parseStill(body: ArrayBuffer): Still | null {
  if (body.byteLength < HEAD_BYTES) return null;
  const head = new DataView(body, 0, HEAD_BYTES);
  const width = head.getUint32(0, true);
  const height = head.getUint32(4, true);
  const startUs = Number(head.getBigUint64(8, true));
  if (width === 0 || height === 0 || body.byteLength !== HEAD_BYTES + width * height * 4) return null;
  // A copy of its own: a picture's pixels must start their buffer.
  return { width, height, startUs, rgba: new Uint8ClampedArray(body.slice(HEAD_BYTES)) };
}

// How many pixels wide the layer lands on the preview canvas: the picture is
// asked for at that width, never wider than the media itself.
export function stillWidth(matrix: (number | null)[], mediaWidth: number, canvasScale: number): number {
  const a = typeof matrix[0] === 'number' ? matrix[0] : 0;
  const c = typeof matrix[3] === 'number' ? matrix[3] : 0;
  const shown = Math.ceil(Math.hypot(a, c) * mediaWidth * canvasScale);
  return Math.max(1, Math.min(mediaWidth, WIDEST, shown || mediaWidth));
}

export type StillFetch = (url: string) => Promise<{ status: number; body: ArrayBuffer }>;

const fetchStill: StillFetch = async (url) => {
  const { reply, body } = await fetchBytes(url, {});
  return { status: reply.status, body };
};

// 'superseded': a newer ask for the same slot replaced this one (the page
// has moved on); null: no picture (the caller falls back to the player).
export type StillAnswer = Still | 'superseded' | null;

export async function askStill(url: string, fetcher: StillFetch = fetchStill): Promise<StillAnswer> {
  try {
    const { status, body } = await fetcher(url);
    if (status === 409) return 'superseded';
    if (status !== 200) return null;
    return parseStill(body);
  } catch {
    return null;
  }
}

// A canvas per layer slot holding the last still, so the preview draws it
// like any other image.
export class StillCanvases {
  private readonly canvases = new Map<number, HTMLCanvasElement>();

  show(slot: number, still: Still): HTMLCanvasElement | null {
    let canvas = this.canvases.get(slot);
    if (!canvas) {
      canvas = document.createElement('canvas');
      this.canvases.set(slot, canvas);
    }
    if (canvas.width !== still.width) canvas.width = still.width;
    if (canvas.height !== still.height) canvas.height = still.height;
    const g = canvas.getContext('2d');
    if (!g) return null;
    try {
      g.putImageData(new ImageData(still.rgba, still.width, still.height), 0, 0);
    } catch {
      return null; // the player shows it instead
    }
    return canvas;
  }
}

// Stills asked before the frame's evaluation has answered, by their address.
// A paint that knows its layers' source times (the document says them for a
// plain clip) asks for the pictures at once instead of after the layout's
// round trip; the layout still decides what is drawn: an early ask counts
// only when the address it turns out to need is the same, which names the
// same file, time, width and slot, and so the same picture.
export class EarlyStills {
  private readonly asked = new Map<string, Promise<StillAnswer>>();

  constructor(private readonly fetcher?: StillFetch) {}

  // Starts the asks; the ones made for an earlier paint and not taken are let go.
  ask(urls: string[]): void {
    this.asked.clear();
    for (const url of urls) if (!this.asked.has(url)) this.asked.set(url, askStill(url, this.fetcher));
  }

  // The early answer for this address, or a fresh ask.
  take(url: string): Promise<StillAnswer> {
    const early = this.asked.get(url);
    this.asked.delete(url);
    return early ?? askStill(url, this.fetcher);
  }

  // Ends the paint: answers nobody took are not waited for.
  clear(): void {
    this.asked.clear();
  }
}

// The source time a clip shows at a sequence time, where the document alone
// says it: a clip covering that time, played straight at its speed. Null
// where the program's evaluation is needed (a custom effect such as a loop,
// a time outside the clip).
export function plainSourceTime(clip: Obj, atUs: number): number | null {
  const start = clip.timelineStartUs, duration = clip.durationUs, source = clip.sourceStartUs, speed = clip.speed;
  if (typeof start !== 'number' || typeof duration !== 'number' || typeof source !== 'number' || typeof speed !== 'number')
    return null;
  if (!(duration > 0) || atUs < start || atUs - start >= duration) return null;
  // A custom effect may change the time (a loop): left to the evaluation.
  const effects = Array.isArray(clip.effects) ? clip.effects : [];
  if (effects.some((e) => !!e && typeof e === 'object' && !Array.isArray(e) && (e as Obj).kind === 'custom')) return null;
  return source + Math.round((atUs - start) * speed);
}
