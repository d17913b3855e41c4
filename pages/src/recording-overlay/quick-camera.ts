// The control bar's camera beyond the launcher: a quick recording takes the
// camera chosen in the Video settings, and a presentation's project turns
// its webcam picture on once the camera's recording is in it. No DOM here.
import type { Runtime } from '../shared/recording-model';

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// The camera of the Video settings; '' when none is chosen (for a quick
// recording an empty choice means no camera, not the default one).
export function settingsCameraOf(settings: unknown): string {
  const video = isRecord(settings) && isRecord(settings.video) ? settings.video : {};
  return typeof video.cameraDeviceId === 'string' ? video.cameraDeviceId.trim() : '';
}

// Whether the bar opens the settings' camera now: a quick recording whose
// area has been chosen (its countdown or its recording has begun), a camera
// chosen, none open yet and none tried for this recording. The countdown
// gives the camera its seconds to start before the first frame.
export function quickCameraWanted(rt: Pick<Runtime, 'mode' | 'phase'>, chosen: string, opened: boolean, tried: boolean): boolean {
  if (rt.mode !== 'quick' || chosen === '' || opened || tried) return false;
  return rt.phase === 'countdown' || rt.phase === 'recording';
}

// A new recording may try the camera again: the phases before an area is
// chosen.
export function quickCameraRearmed(phase: Runtime['phase']): boolean {
  return phase === 'idle' || phase === 'selecting';
}

// The edits of `update_presentation_project` that show the camera: the
// project's own edits with the webcam picture on, played from `webcamPath`
// (the file the camera's recording became; an empty one keeps the file the
// edits name). Null when the reply of `get_presentation_project` holds no
// edits or they show that file already.
export function webcamEditsOf(project: unknown, webcamPath = ''): Record<string, unknown> | null {
  if (!isRecord(project) || !isRecord(project.edits)) return null;
  const path = webcamPath === '' ? project.edits.webcamPath : webcamPath;
  if (project.edits.webcamEnabled === true && project.edits.webcamPath === path) return null;
  return { ...project.edits, webcamEnabled: true, ...(typeof path === 'string' ? { webcamPath: path } : {}) };
}
