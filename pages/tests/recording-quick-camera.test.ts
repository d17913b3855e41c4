import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { CameraController, type CameraPorts } from '../src/recording-overlay/camera';
import { microphoneNameOf } from '../src/recording-overlay/launcher';
import { runtimeOf, type Phase } from '../src/shared/recording-model';
import {
  quickCameraRearmed, quickCameraWanted, settingsCameraOf, webcamEditsOf,
} from '../src/recording-overlay/quick-camera';

const MODE = { mode: '1280x720@30', label: '720p · 30 FPS', bitrates: [4, 6, 8] };

describe('the camera of a quick recording', () => {
  it.each([
    [{ video: { cameraDeviceId: '/dev/video2' } }, '/dev/video2'],
    [{ video: { cameraDeviceId: '  ' } }, ''],
    [{ video: { cameraDeviceId: 3 } }, ''],
    [{ video: {} }, ''],
    [{}, ''],
    [null, ''],
  ])('the settings %o choose the camera %o', (settings, camera) => expect(settingsCameraOf(settings)).toBe(camera));

  // mode, phase, chosen camera, opened, tried → opens
  it.each([
    ['quick', 'countdown', 'cam', false, false, true],
    ['quick', 'recording', 'cam', false, false, true],
    ['quick', 'selecting', 'cam', false, false, false],
    ['quick', 'paused', 'cam', false, false, false],
    ['quick', 'ready', 'cam', false, false, false],
    ['quick', 'countdown', '', false, false, false],
    ['quick', 'countdown', 'cam', true, false, false],
    ['quick', 'countdown', 'cam', false, true, false],
    ['presentation', 'countdown', 'cam', false, false, false],
    [null, 'recording', 'cam', false, false, false],
  ])('%s in %s, camera %o, opened %s, tried %s: opens %s', (mode, phase, chosen, opened, tried, opens) => {
    const rt = runtimeOf({ mode, phase });
    expect(quickCameraWanted(rt, chosen as string, opened as boolean, tried as boolean)).toBe(opens);
  });

  it('reads the mode of the runtime, and nothing else as one', () => {
    expect(runtimeOf({ mode: 'quick' }).mode).toBe('quick');
    expect(runtimeOf({ mode: 'presentation' }).mode).toBe('presentation');
    expect(runtimeOf({ mode: 'Quick' }).mode).toBeNull();
    expect(runtimeOf(null).mode).toBeNull();
  });

  it('a new recording may try again once its area is being chosen', () => {
    const phases: Phase[] = ['idle', 'selecting', 'countdown', 'recording', 'paused', 'finalizing', 'ready', 'recoverableError'];
    expect(phases.filter(quickCameraRearmed)).toEqual(['idle', 'selecting']);
  });
});

describe('the presentation edits that show the camera', () => {
  const edits = { trimStartMs: 0, trimEndMs: 5000, cursorStyle: 'vexlo', webcamEnabled: false, webcamSize: 30 };

  it('turns the webcam picture on and keeps every other edit', () => {
    expect(webcamEditsOf({ videoPath: '/v/Talk.mp4', edits })).toEqual({ ...edits, webcamEnabled: true });
  });

  it.each([
    ['no project', null],
    ['a project without edits', { videoPath: '/v/Talk.mp4' }],
    ['edits that show it already', { edits: { ...edits, webcamEnabled: true } }],
  ])('%s asks for no update', (_, project) => expect(webcamEditsOf(project)).toBeNull());

  const file = '/v/Talk.vexlo/media/owned/webcam-7-1-9.webm';
  it.each([
    ['a picture that was off', edits, { ...edits, webcamEnabled: true, webcamPath: file }],
    ['a picture on from another file', { ...edits, webcamEnabled: true, webcamPath: '/v/old.webm' },
      { ...edits, webcamEnabled: true, webcamPath: file }],
    ['a picture on from this file', { ...edits, webcamEnabled: true, webcamPath: file }, null],
  ])('the camera\'s file: %s', (_, given, want) => expect(webcamEditsOf({ edits: given }, file)).toEqual(want));
});

describe('the launcher names the chosen microphone itself', () => {
  const native = [
    { id: 'alsa_input.usb', name: 'USB Microphone', isDefault: false },
    { id: 'alsa_input.pci', name: '', isDefault: true },
  ];
  it.each([
    ['', ''],
    ['alsa_input.usb', 'USB Microphone'],
    ['alsa_input.pci', 'alsa_input.pci'],
    ['alsa_input.gone', null],
  ])('%o is named %o', (id, name) => expect(microphoneNameOf(id, native)).toBe(name));
});

// The controller with a native side that answers as the program does for
// a quick recording: no project, so the finalisation keeps the spool.
function quickBench(opens: boolean) {
  const calls: string[] = [];
  const events: [string, unknown][] = [];
  const attached: unknown[] = [];
  const ports: CameraPorts = {
    invoke: fakeInvoke(async (command) => {
      calls.push(command);
      if (command === 'list_recording_cameras') return opens ? [{ id: 'test', name: 'Test camera', modes: [MODE] }] : [];
      if (command === 'recording_webcam_begin') return { sessionId: 1, bytesWritten: 0 };
      if (command === 'stop_recording_camera_stream') return { totalBytes: 4096 };
      if (command === 'recording_webcam_finalize') throw 'Camera project is not finalized; spool retained';
      return null;
    }),
    emit: (event, payload) => events.push([event, payload]),
    store: null,
    log: () => undefined,
    attached: (path) => void attached.push(path),
  };
  return { camera: new CameraController(ports), calls, events, attached };
}

describe('a quick recording with the camera', () => {
  it('records, and hears why the camera was not added to a project', async () => {
    const b = quickBench(true);
    await b.camera.open('test');
    for (const phase of ['countdown', 'recording', 'finalizing', 'ready']) await b.camera.follow(phase);
    expect(b.calls.filter((c) => c.includes('webcam') || c.includes('stream'))).toEqual([
      'recording_webcam_begin', 'start_recording_camera_stream', 'stop_recording_camera_stream', 'recording_webcam_finalize',
    ]);
    expect(b.events.filter(([e]) => e.startsWith('nle-'))).toEqual([
      ['nle-recording-webcam-pending', null],
      ['nle-recording-webcam-attachment-failed', { message: 'Camera project is not finalized; spool retained' }],
    ]);
    expect(b.attached).toEqual([]);
  });

  it('a camera that cannot be opened is told once, and the recording goes on without it', async () => {
    const b = quickBench(false);
    await b.camera.open('test').catch((error: unknown) => b.camera.failBeforeStart(error));
    for (const phase of ['recording', 'finalizing', 'ready']) await b.camera.follow(phase);
    expect(b.events.filter(([e]) => e.startsWith('nle-'))).toEqual([
      ['nle-recording-webcam-pending', null],
      ['nle-recording-webcam-attachment-failed', { message: 'Camera not found' }],
    ]);
    expect(b.calls).not.toContain('recording_webcam_begin');
  });
});

describe('a presentation camera in its project', () => {
  it('is handed on once attached', async () => {
    const calls: string[] = [];
    const attached: unknown[] = [];
    const camera = new CameraController({
      invoke: fakeInvoke(async (command) => {
        calls.push(command);
        if (command === 'list_recording_cameras') return [{ id: 'test', name: 'Test camera', modes: [MODE] }];
        if (command === 'recording_webcam_begin') return { sessionId: 2, bytesWritten: 0 };
        if (command === 'stop_recording_camera_stream') return { totalBytes: 4096 };
        if (command === 'recording_webcam_finalize') return '/v/Talk.vexlo';
        return null;
      }),
      emit: () => undefined,
      store: null,
      log: () => undefined,
      attached: async (path) => {
        attached.push(path);
      },
    });
    await camera.open('');
    for (const phase of ['recording', 'finalizing', 'ready']) await camera.follow(phase);
    expect(attached).toEqual(['/v/Talk.vexlo']);
  });
});
