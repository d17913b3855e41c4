// The vision module of the tracking worker: the task runners of the
// vision package, fed with a model file's bytes as the program hands them
// over, turning one picture into the points of a series frame. Its
// WebAssembly and loader are the package's own files, bundled with the
// pages, so nothing is fetched from outside the program.
import {
  FaceLandmarker,
  HandLandmarker,
  ImageSegmenter,
  ObjectDetector,
  PoseLandmarker,
  type NormalizedLandmark,
} from '@mediapipe/tasks-vision';
import loaderUrl from '@mediapipe/tasks-vision/vision_wasm_module_internal.js?url';
import binaryUrl from '@mediapipe/tasks-vision/vision_wasm_module_internal.wasm?url';
import type { Tracker } from './tracking-series';
import type { VisionFrame } from './tracking-points';

const FILESET: Parameters<typeof FaceLandmarker.createFromOptions>[0] = { wasmLoaderPath: loaderUrl, wasmBinaryPath: binaryUrl };

export type { VisionFrame };

export interface VisionRunner {
  frame(image: ImageData): VisionFrame;
  close(): void;
}

const pixels = (marks: NormalizedLandmark[] | undefined, w: number, h: number) => (marks ?? []).map((m) => ({ x: m.x * w, y: m.y * h }));
const box = (x0: number, y0: number, x1: number, y1: number) => [
  { x: (x0 + x1) / 2, y: (y0 + y1) / 2 },
  { x: x0, y: y0 },
  { x: x1, y: y1 },
];

function personFrame(masks: Float32Array[], w: number, h: number): VisionFrame {
  // One mask: the person's confidence; several: the first is the background's.
  const only = masks.length === 1;
  const matte = new Uint8Array(w * h);
  let x0 = w, y0 = h, x1 = -1, y1 = -1, sum = 0;
  for (let i = 0; i < matte.length; i++) {
    const p = only ? masks[0][i] : 1 - masks[0][i];
    matte[i] = Math.round(Math.max(0, Math.min(1, p)) * 255);
    if (p < 0.5) continue;
    const x = i % w, y = (i - x) / w;
    [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
    sum++;
  }
  return { score: sum / matte.length, points: x1 < 0 ? [] : box(x0, y0, x1 + 1, y1 + 1), matte };
}

export async function visionRunner(tracker: Exclude<Tracker, 'point'>, model: Uint8Array): Promise<VisionRunner> {
  const baseOptions = { modelAssetBuffer: model, delegate: 'CPU' as const };
  const runningMode = 'IMAGE' as const;
  switch (tracker) {
    case 'face': {
      const r = await FaceLandmarker.createFromOptions(FILESET, { baseOptions, runningMode, numFaces: 1 });
      return { frame: (img) => ({ score: 1, points: pixels(r.detect(img).faceLandmarks[0], img.width, img.height) }), close: () => r.close() };
    }
    case 'hands': {
      const r = await HandLandmarker.createFromOptions(FILESET, { baseOptions, runningMode, numHands: 1 });
      return {
        frame: (img) => {
          const found = r.detect(img);
          return { score: found.handedness[0]?.[0]?.score ?? 0, points: pixels(found.landmarks[0], img.width, img.height) };
        },
        close: () => r.close(),
      };
    }
    case 'pose': {
      const r = await PoseLandmarker.createFromOptions(FILESET, { baseOptions, runningMode, numPoses: 1 });
      return { frame: (img) => ({ score: 1, points: pixels(r.detect(img).landmarks[0], img.width, img.height) }), close: () => r.close() };
    }
    case 'person': {
      const r = await ImageSegmenter.createFromOptions(FILESET, { baseOptions, runningMode, outputConfidenceMasks: true, outputCategoryMask: false });
      return {
        frame: (img) => {
          const found = r.segment(img);
          const masks = (found.confidenceMasks ?? []).map((m) => m.getAsFloat32Array());
          found.close();
          return personFrame(masks, img.width, img.height);
        },
        close: () => r.close(),
      };
    }
    case 'objects': {
      const r = await ObjectDetector.createFromOptions(FILESET, { baseOptions, runningMode, maxResults: 1 });
      return {
        frame: (img) => {
          const d = r.detect(img).detections[0];
          const b = d?.boundingBox;
          if (!b) return { score: 0, points: [] };
          return { score: d.categories[0]?.score ?? 0, points: box(b.originX, b.originY, b.originX + b.width, b.originY + b.height) };
        },
        close: () => r.close(),
      };
    }
  }
}
