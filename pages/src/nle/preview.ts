// The preview's layout: the native frame evaluation of the document at one
// time, kept per revision and time so that scrubbing back over a stretch
// asks nothing again.
import type { NleDocument } from './document';
import type { Invoke } from './session';

export interface EvaluatedLayer {
  clipId: string;
  trackId: string;
  assetId: string;
  trackKind: string;
  sourceTimeUs: number;
  opacity: number | null;
  matrix: (number | null)[];
  crop: { top: number | null; right: number | null; bottom: number | null; left: number | null };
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
    }) as Promise<EvaluatedFrame>;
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
