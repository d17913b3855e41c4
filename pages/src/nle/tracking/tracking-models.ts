// The tracking models the program lists, what a run gives back, and the
// pictures and rates a run's matte is made of.
import type { NleDocument } from '../document/document';
import { frameRateOf as sequenceRate } from '../document/document';
import type { Tracker } from './tracking-series';
import { TrackingError } from './tracking-run';

export interface TrackingModel {
  id: string;
  kind: Tracker;
  name: string;
  byteLength: number;
  downloaded: boolean;
}

const KINDS: readonly string[] = ['face', 'hands', 'pose', 'person', 'objects'];

export function trackingModelsOf(reply: unknown): TrackingModel[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((m): m is Record<string, unknown> => !!m && typeof m === 'object' && typeof m.id === 'string' && KINDS.includes(String(m.kind)))
    .map((m) => ({
      id: String(m.id),
      kind: String(m.kind) as Tracker,
      name: typeof m.name === 'string' && m.name ? m.name : String(m.id),
      byteLength: typeof m.byteLength === 'number' ? m.byteLength : 0,
      downloaded: m.downloaded === true,
    }));
}

export interface TrackSummary {
  assetId: string;
  kind: string;
  tracker: Tracker;
  modelId: string | null;
  frameCount: number;
  matte?: string | null;
}

// One frame of a matte (0 to 255 a pixel) as a JPEG picture.
export async function matteJpeg(matte: Uint8Array, width: number, height: number): Promise<Uint8Array> {
  const canvas = document.createElement('canvas');
  [canvas.width, canvas.height] = [width, height];
  const image = new ImageData(width, height);
  for (let i = 0; i < matte.length; i++) image.data.set([matte[i], matte[i], matte[i], 255], i * 4);
  canvas.getContext('2d')?.putImageData(image, 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.9));
  if (!blob) throw new TrackingError('The matte picture could not be made', 'INTERNAL');
  return new Uint8Array(await blob.arrayBuffer());
}

// The asset's own frame rate, else the sequence's.
export function frameRateOf(doc: NleDocument, assetId: string): { numerator: number; denominator: number } {
  const own = (doc.assets[assetId] as { frameRate?: { numerator?: unknown; denominator?: unknown } | null } | undefined)?.frameRate;
  if (own && Number(own.numerator) > 0 && Number(own.denominator) > 0) return { numerator: Number(own.numerator), denominator: Number(own.denominator) };
  return sequenceRate(doc);
}

