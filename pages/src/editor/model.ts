// The image editor's document as it is saved: the picture (a PNG data URL)
// with its size, and the annotation layers on it, bottom first. Also the
// pure arithmetic of the editor's view: zoom steps, fitting, and the
// mapping between screen and image pixels.
import type { Json } from '../bridge';
import type { Annotation } from '../annotate/annotations';
import type { Point } from '../annotate/plane';
import { PACKAGE_VERSION, PROJECT_FORMAT, isDocumentId, type EditorProject } from './document-session';

export const DOCUMENT_KIND = 'vexlo-image';
export const DOCUMENT_VERSION = 1;
export const MAX_SIDE = 32000;

export interface ImageDocument {
  id: string;
  name: string;
  width: number;
  height: number;
  image: string; // data:image/png;base64,…
  layers: Annotation[];
}

export function projectOf(doc: ImageDocument): EditorProject {
  return {
    format: PROJECT_FORMAT,
    packageVersion: PACKAGE_VERSION,
    document: {
      id: doc.id,
      kind: DOCUMENT_KIND,
      version: DOCUMENT_VERSION,
      name: doc.name,
      width: doc.width,
      height: doc.height,
      image: doc.image,
      layers: doc.layers as unknown as Json[],
    },
  };
}

const isSide = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= MAX_SIDE;

// The document of a project this editor wrote; anything else is refused
// with a message the page shows.
export function documentOf(project: EditorProject): ImageDocument {
  const d = project.document as Record<string, Json>;
  if (d.kind !== DOCUMENT_KIND || d.version !== DOCUMENT_VERSION) throw new Error('This project was not made by the image editor');
  if (!isDocumentId(d.id) || !isSide(d.width) || !isSide(d.height)) throw new Error('The project document is damaged');
  if (typeof d.image !== 'string' || !d.image.startsWith('data:image/')) throw new Error('The project has no picture');
  if (!Array.isArray(d.layers) || !d.layers.every((l) => l !== null && typeof l === 'object' && !Array.isArray(l) && typeof l.kind === 'string'))
    throw new Error('The project document is damaged');
  return {
    id: d.id,
    name: typeof d.name === 'string' ? d.name : '',
    width: d.width,
    height: d.height,
    image: d.image,
    layers: d.layers as unknown as Annotation[],
  };
}

// The name a file's export proposes: its stem.
export function stemOf(fileName: string): string {
  const last = fileName.split(/[\\/]/).pop() ?? '';
  const dot = last.lastIndexOf('.');
  return dot > 0 ? last.slice(0, dot) : last;
}

// ---- the view ------------------------------------------------------------------

export const ZOOM_STEPS = [0.1, 0.125, 0.25, 0.33, 0.5, 0.67, 0.75, 1, 1.5, 2, 3, 4, 6, 8] as const;
export const MIN_ZOOM = ZOOM_STEPS[0];
export const MAX_ZOOM = ZOOM_STEPS[ZOOM_STEPS.length - 1];

export function clampZoom(z: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Number.isFinite(z) ? z : 1));
}

// The largest zoom at which the picture fits the viewport, never above 1:1.
export function fitZoom(width: number, height: number, viewWidth: number, viewHeight: number): number {
  if (width <= 0 || height <= 0 || viewWidth <= 0 || viewHeight <= 0) return 1;
  return clampZoom(Math.min(1, viewWidth / width, viewHeight / height));
}

// The next step up or down from `z`.
export function zoomStep(z: number, direction: 1 | -1): number {
  if (direction > 0) return ZOOM_STEPS.find((s) => s > z + 1e-9) ?? MAX_ZOOM;
  return [...ZOOM_STEPS].reverse().find((s) => s < z - 1e-9) ?? MIN_ZOOM;
}

// The scroll offset that keeps the image point under the pointer where it
// is when the zoom changes from `from` to `to`.
export function scrollAfterZoom(scroll: Point, pointer: Point, from: number, to: number): Point {
  return {
    x: Math.max(0, ((scroll.x + pointer.x) / from) * to - pointer.x),
    y: Math.max(0, ((scroll.y + pointer.y) / from) * to - pointer.y),
  };
}

// A point on the shown canvas (CSS pixels from its top-left corner) in
// image pixels.
export function toImage(p: Point, zoom: number): Point {
  return { x: p.x / zoom, y: p.y / zoom };
}

export const percent = (z: number): string => `${Math.round(z * 100)}%`;
