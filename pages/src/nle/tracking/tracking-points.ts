// What a tracker finds in one frame, and how many points each tracker
// writes per frame: landmarks, or for people and objects the centre and
// two corners of what was found.
import type { Tracker } from './tracking-series';

export interface VisionFrame {
  score: number;
  points: { x: number; y: number }[];
  // The person's matte (0 to 255 per pixel of the picture), for the person tracker.
  matte?: Uint8Array;
}

export const POINTS_PER_FRAME: Record<Tracker, number> = { point: 1, face: 478, hands: 21, pose: 33, person: 3, objects: 3 };
