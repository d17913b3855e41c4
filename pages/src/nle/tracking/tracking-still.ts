// The still the Tracking panel shows and the point is chosen on: the frame
// of the clip under the playhead (its first frame while the playhead is off
// the clip), read by the same road and with the same patience as a run
// reads each frame, so that a still the run could read is never given up
// on sooner.
import type { ClipRecord, NleDocument } from '../document/document';
import { VideoSource } from '../preview/video-source';
import { ClipFrames } from './tracking-frames';
import { frameIndexAt, frameTimes } from './tracking-run';

// The asset's time of the clip's frame shown at the timeline time
// `playheadUs`, or of its first frame when the playhead is off the clip.
export function stillFrameUs(doc: NleDocument, clip: ClipRecord, playheadUs: number): number {
  const times = frameTimes(doc, clip);
  const on = playheadUs >= clip.timelineStartUs && playheadUs < clip.timelineStartUs + clip.durationUs;
  if (!on) return times[0];
  const assetUs = clip.sourceStartUs + (playheadUs - clip.timelineStartUs) * (clip.speed || 1);
  return times[frameIndexAt(times, assetUs)];
}

// The frame of the asset's time `us` (a frame's start), read in its middle
// as the run reads it; null when the clip's file gave no picture for it.
export async function readStill(doc: NleDocument, clip: ClipRecord, url: string, host: HTMLElement, us: number): Promise<HTMLCanvasElement | null> {
  const times = frameTimes(doc, clip);
  const halfFrameS = times.length > 1 ? (times[1] - times[0]) / 2e6 : 0;
  const canvas = document.createElement('canvas');
  const reader = new ClipFrames(() => new VideoSource(url, host), (v) => {
    [canvas.width, canvas.height] = [v.videoWidth, v.videoHeight];
    const g = canvas.getContext('2d', { willReadFrequently: true });
    if (!g || !canvas.width || !canvas.height) return null;
    g.drawImage(v, 0, 0);
    return g.getImageData(0, 0, canvas.width, canvas.height);
  });
  try {
    const read = await reader.read(us / 1e6 + halfFrameS);
    return read.image ? canvas : null;
  } catch {
    return null;
  } finally {
    reader.close();
  }
}
