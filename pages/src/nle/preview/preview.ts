// The preview's layout: the native frame evaluation of the document at one
// time, kept per revision and time so that scrubbing back over a stretch
// asks nothing again.
import type { NleDocument } from '../document/document';
import type { Invoke } from '../document/session';
import { replyOf } from '../jobs/job-reply';

export interface EvaluatedLayer {
  clipId: string;
  trackId: string;
  assetId: string;
  trackKind: string;
  sourceTimeUs: number;
  opacity: number | null;
  matrix: (number | null)[];
  crop: { top: number | null; right: number | null; bottom: number | null; left: number | null };
  // The clip's enabled effects, their parameters evaluated at the frame's time.
  effects?: { id?: string; kind: string; parameters?: Record<string, unknown> | null }[];
}

export interface EvaluatedFrame {
  sequenceId: string;
  timeUs: number;
  width: number;
  height: number;
  background: string;
  layers: EvaluatedLayer[];
}

export class FrameCache {
  private readonly entries = new Map<string, Promise<EvaluatedFrame>>();

  constructor(
    private readonly invoke: Invoke,
    private readonly limit = 240,
  ) {}

  get size(): number {
    return this.entries.size;
  }

  frame(doc: NleDocument, timeUs: number): Promise<EvaluatedFrame> {
    const key = `${doc.id}@${doc.revision}:${doc.activeSequenceId}:${timeUs}`;
    const known = this.entries.get(key);
    if (known) {
      // Most recently used last, so the oldest goes first.
      this.entries.delete(key);
      this.entries.set(key, known);
      return known;
    }
    const asked = this.invoke('nle_evaluate_frame', {
      document: doc,
      sequenceId: doc.activeSequenceId,
      timeUs,
      quality: 'preview',
    }).then((reply) => replyOf<EvaluatedFrame>(reply, 'frame', ['sequenceId']));
    this.entries.set(key, asked);
    asked.catch(() => this.entries.delete(key));
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
    return asked;
  }
}

// The layer's corners in sequence pixels. The matrix (row-major 3 × 3) maps
// a point of the media, in pixels from the media's centre, to pixels from the
// sequence's centre.
export function layerCorners(layer: EvaluatedLayer, mediaW: number, mediaH: number, seqW: number, seqH: number): [number, number][] {
  const m = layer.matrix.map((v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0));
  const map = (x: number, y: number): [number, number] => [m[0] * x + m[1] * y + m[2] + seqW / 2, m[3] * x + m[4] * y + m[5] + seqH / 2];
  const w = mediaW / 2;
  const h = mediaH / 2;
  return [map(-w, -h), map(w, -h), map(w, h), map(-w, h)];
}

// Where the preview's picture stands in its stage, in CSS pixels.
export interface PictureBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface DrawRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

// The part of the media a cropped layer shows, in the pixels of the image
// drawn for it (a still or proxy may be smaller than the media), and where
// that part stands in the layer's own pixels (from the media's centre): the
// export keeps what the crop leaves at the layer's centre, at the same
// scale, so a crop of the left half shows the right half where the whole
// picture stood. Crops are fractions of the media's width and height;
// nothing left draws nothing.
export function croppedDraw(
  layer: EvaluatedLayer,
  mediaW: number,
  mediaH: number,
  imageW = mediaW,
  imageH = mediaH,
): { source: DrawRect; target: DrawRect } | null {
  const part = (v: number | null | undefined) => (typeof v === 'number' && Number.isFinite(v) ? Math.min(Math.max(v, 0), 1) : 0);
  const crop = layer.crop ?? { top: 0, right: 0, bottom: 0, left: 0 };
  const left = part(crop.left);
  const top = part(crop.top);
  const fw = 1 - left - part(crop.right);
  const fh = 1 - top - part(crop.bottom);
  if (!(fw > 0) || !(fh > 0)) return null;
  const w = fw * mediaW;
  const h = fh * mediaH;
  return {
    source: { x: left * imageW, y: top * imageH, w: fw * imageW, h: fh * imageH },
    target: { x: -w / 2, y: -h / 2, w, h },
  };
}

// The pixel size of what the preview draws for a layer.
export function intrinsicSize(image: HTMLVideoElement | HTMLCanvasElement | HTMLImageElement): [number, number] {
  if ('videoWidth' in image) return [image.videoWidth, image.videoHeight];
  if ('naturalWidth' in image) return [image.naturalWidth, image.naturalHeight];
  return [image.width, image.height];
}
