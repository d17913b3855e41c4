import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import {
  CAMERA_TEXTS, CameraController, PREFERENCES_KEY, bitrateOf, camerasOf, chooseMode, closeRequestOf, previewInteractive,
  type CameraModeInfo, type CameraPorts,
} from '../src/recording-overlay/camera';

const M1080: CameraModeInfo = { mode: '1920x1080@30', label: '1080p · 30 FPS', bitrates: [7, 12, 18] };
const M720: CameraModeInfo = { mode: '1280x720@30', label: '720p · 30 FPS', bitrates: [4, 6, 8] };
const CAMERAS = [
  { id: '/dev/video0', name: 'Front', modes: [M1080, M720] },
  { id: '/dev/video2', name: 'Desk', modes: [M720] },
];

type Handler = (args: Record<string, unknown>) => unknown;

// The native side as the controller sees it: every call and event is kept;
// a handler may answer, throw or wait.
function bench(handlers: Record<string, Handler> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const events: [string, unknown][] = [];
  const logs: string[] = [];
  const stored = new Map<string, string>();
  const attached: [unknown, string][] = [];
  const answers: Record<string, Handler> = {
    list_recording_cameras: () => CAMERAS,
    open_recording_camera: () => null,
    recording_webcam_begin: () => ({ sessionId: 4, bytesWritten: 0 }),
    stop_recording_camera_stream: () => ({ totalBytes: 1234, fileName: 'webcam-7-4-99.webm' }),
    recording_webcam_finalize: () => '/data/P.vexlo',
    ...handlers,
  };
  const ports: CameraPorts = {
    invoke: fakeInvoke(async (command, args = {}) => {
      calls.push([command, args]);
      const h = answers[command];
      return h ? h(args) : null;
    }),
    emit: (event, payload) => events.push([event, payload]),
    store: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => void stored.set(k, v) },
    log: (m) => logs.push(m),
    attached: (projectPath, webcamPath) => void attached.push([projectPath, webcamPath]),
  };
  const camera = new CameraController(ports);
  const names = () => calls.map(([c]) => c);
  const named = (e: string) => events.filter(([n]) => n === e).map(([, p]) => p);
  return { camera, calls, events, logs, stored, names, named, attached };
}

describe('camera data', () => {
  it('reads the camera list and skips what is not a camera', () => {
    expect(camerasOf([...CAMERAS, { id: 3 }, null, { id: 'x', modes: [{ mode: 'a' }] }])).toEqual([
      ...CAMERAS,
      { id: 'x', name: '', modes: [] },
    ]);
    expect(camerasOf({})).toEqual([]);
  });

  it('prefers the stored mode the camera accepts, else its first', () => {
    expect(chooseMode([M1080, M720], { mode: '1280x720@30' })).toBe(M720);
    expect(chooseMode([M1080, M720], { mode: '3840x2160@30' })).toBe(M1080);
    expect(chooseMode([], undefined)).toBeNull();
    expect(bitrateOf(M1080, 'economy')).toBe(7);
    expect(bitrateOf(M1080, 'maximum')).toBe(18);
  });

  it.each([
    [{ operation: 1, generation: 2, challenge: 'c' }, true],
    [{ operation: 1.5, generation: 2, challenge: 'c' }, false],
    [{ operation: '1', generation: 2, challenge: 'c' }, false],
    [{ operation: 1, generation: -1, challenge: 'c' }, false],
    [{ operation: 1, generation: 2 }, false],
    [null, false],
  ])('close request %o valid: %s', (payload, valid) => expect(closeRequestOf(payload) !== null).toBe(valid));

  it('the preview takes the pointer except while recording', () => {
    expect(['idle', 'countdown', 'recording', 'paused', 'ready'].map(previewInteractive)).toEqual([
      true, false, false, false, true,
    ]);
  });
});

describe('opening and the preview', () => {
  it('opens the chosen camera in its stored mode and configures the preview', async () => {
    const b = bench();
    b.stored.set(PREFERENCES_KEY, JSON.stringify({ '/dev/video0': { mode: '1280x720@30', profile: 'maximum' } }));
    await expect(b.camera.open('/dev/video0')).resolves.toEqual({ fallback: false });
    expect(b.calls[1]).toEqual(['open_recording_camera', { deviceId: '/dev/video0', mode: '1280x720@30' }]);
    expect(b.named('recording-camera-preview-configuration')).toEqual([
      {
        sessionId: 1, cameraModes: [M1080, M720], selectedMode: '1280x720@30', encodingProfile: 'maximum',
        encodingBitrates: [4, 6, 8], opacity: 1, cropX: 50, cropY: 50,
      },
    ]);
  });

  it('falls back to the default camera when the chosen one cannot be opened', async () => {
    const b = bench({
      open_recording_camera: (a) => {
        if (a.deviceId === '/dev/video2') throw new Error('Camera not found');
        return null;
      },
    });
    await expect(b.camera.open('/dev/video2')).resolves.toEqual({ fallback: true });
    expect(b.camera.opened).toMatchObject({ deviceId: '', mode: M1080, profile: 'high' });
    const failing = bench({ list_recording_cameras: () => [] });
    await expect(failing.camera.open('')).rejects.toThrow('Camera not found');
  });

  it('shows the preview for the current session only, and hides it when the recording ends', async () => {
    const b = bench();
    await b.camera.open('');
    await b.camera.painted({ sessionId: 0 });
    expect(b.names()).not.toContain('show_recording_camera_preview');
    await b.camera.painted({ sessionId: 1 });
    expect(b.names().slice(-2)).toEqual(['show_recording_camera_preview', 'set_recording_camera_preview_interactive']);
    expect(b.calls.at(-1)?.[1]).toEqual({ interactive: true });
    expect(b.named('recording-camera-preview-state').at(-1)).toEqual({
      sessionId: 1, visible: true, opacity: 1, interactive: true,
    });
    await b.camera.follow('countdown');
    expect(b.named('recording-camera-preview-state').at(-1)).toMatchObject({ visible: true, interactive: false });
    await b.camera.follow('ready');
    expect(b.named('recording-camera-preview-stop').at(-1)).toEqual({ sessionId: 1 });
    expect(b.named('recording-camera-preview-state').at(-1)).toEqual({
      sessionId: 1, visible: false, opacity: 0, interactive: false,
    });
    expect(b.names()).toContain('hide_recording_camera_preview');
  });

  it('applies the preview toolbar: opacity, crop, the newest mode, the profile, stored', async () => {
    const b = bench();
    await b.camera.open('/dev/video0');
    await b.camera.settings({ sessionId: 9, opacity: 0.5 });
    expect(b.camera.opacity).toBe(1);
    await b.camera.settings({ sessionId: 1, opacity: 0.01, cropX: 140, cropY: -3 });
    expect([b.camera.opacity, b.camera.cropX, b.camera.cropY]).toEqual([0.05, 100, 0]);
    const first = b.camera.settings({ sessionId: 1, cameraMode: '1280x720@30' });
    const second = b.camera.settings({ sessionId: 1, cameraMode: '1920x1080@30', encodingProfile: 'economy' });
    await Promise.all([first, second]);
    // The newer request wins; the camera is already in that mode.
    expect(b.calls.filter(([c]) => c === 'open_recording_camera')).toHaveLength(1);
    await b.camera.settings({ sessionId: 1, cameraMode: '1280x720@30' });
    expect(b.calls.at(-1)).toEqual(['open_recording_camera', { deviceId: '/dev/video0', mode: '1280x720@30' }]);
    expect(JSON.parse(b.stored.get(PREFERENCES_KEY) ?? '')).toEqual({
      '/dev/video0': { mode: '1280x720@30', profile: 'economy' },
    });
    expect(b.named('recording-camera-preview-settings-applied').at(-1)).toMatchObject({
      selectedMode: '1280x720@30', encodingProfile: 'economy', encodingBitrates: [4, 6, 8],
    });
  });
});

describe('the toolbar while recording', () => {
  it('takes the profile for the next recording and keeps the recording\'s mode', async () => {
    const b = bench();
    await b.camera.open('/dev/video0');
    await b.camera.follow('recording');
    await b.camera.settings({ sessionId: 1, cameraMode: '1280x720@30', encodingProfile: 'maximum' });
    expect(b.names().filter((c) => c === 'open_recording_camera')).toHaveLength(1);
    expect(b.named('recording-camera-preview-settings-applied').at(-1)).toMatchObject({
      selectedMode: '1920x1080@30', encodingProfile: 'maximum', encodingBitrates: [7, 12, 18],
    });
    expect(JSON.parse(b.stored.get(PREFERENCES_KEY) ?? '')).toEqual({
      '/dev/video0': { mode: '1920x1080@30', profile: 'maximum' },
    });
  });
});

describe('recording by phase', () => {
  it('starts, pauses, resumes, stops and attaches', async () => {
    const b = bench();
    b.stored.set(PREFERENCES_KEY, JSON.stringify({ default: { profile: 'maximum' } }));
    await b.camera.open('');
    await b.camera.follow('countdown');
    await b.camera.follow('recording');
    await b.camera.follow('paused');
    await b.camera.follow('recording');
    await b.camera.follow('finalizing');
    await b.camera.follow('ready');
    expect(b.calls.slice(2).filter(([c]) => !c.includes('preview'))).toEqual([
      ['recording_webcam_begin', {}],
      ['start_recording_camera_stream', { sessionId: 4, mode: '1920x1080@30', profile: 'maximum' }],
      ['set_recording_camera_stream_paused', { paused: true }],
      ['set_recording_camera_stream_paused', { paused: false }],
      ['stop_recording_camera_stream', {}],
      ['recording_webcam_finalize', { sessionId: 4, totalBytes: 1234 }],
    ]);
    expect(b.named('nle-recording-webcam-pending')).toEqual([null]);
    expect(b.named('nle-recording-webcam-attached')).toEqual([{ projectPath: '/data/P.vexlo' }]);
    // The project's own file of the camera, from the name the stop gave.
    expect(b.attached).toEqual([['/data/P.vexlo', '/data/P.vexlo/media/owned/webcam-7-4-99.webm']]);
    // The camera stays with the recording until it is attached, then goes.
    await b.camera.release();
    expect(b.names().at(-1)).toBe('release_recording_camera');
  });

  it('keeps the camera while it records', async () => {
    const b = bench();
    await b.camera.open('');
    await b.camera.follow('recording');
    await b.camera.release();
    expect(b.names()).not.toContain('release_recording_camera');
    expect(b.camera.opened).not.toBeNull();
  });

  it('records nothing without a camera', async () => {
    const b = bench();
    await b.camera.follow('recording');
    await b.camera.follow('ready');
    expect(b.calls).toEqual([]);
    expect(b.events).toEqual([]);
  });

  it.each([
    ['a begun stream with bytes', { recording_webcam_begin: () => ({ sessionId: 4, bytesWritten: 10 }) }, CAMERA_TEXTS.reservation],
    ['session 0', { recording_webcam_begin: () => ({ sessionId: 0, bytesWritten: 0 }) }, CAMERA_TEXTS.reservation],
    [
      'a refused begin',
      { recording_webcam_begin: () => { throw 'Camera cannot begin during update close preparation'; } },
      'Camera cannot begin during update close preparation',
    ],
    [
      'a refused write',
      { stop_recording_camera_stream: () => { throw 'Camera write acknowledgement mismatch'; } },
      'Camera write acknowledgement mismatch',
    ],
    [
      'a refused finalisation',
      { recording_webcam_finalize: () => { throw 'Webcam attachment is unavailable; spool retained'; } },
      'Webcam attachment is unavailable; spool retained',
    ],
  ])('%s emits the attachment failure once', async (_, handlers, message) => {
    const b = bench(handlers as Record<string, Handler>);
    await b.camera.open('');
    await b.camera.follow('recording');
    await b.camera.follow('finalizing');
    await b.camera.follow('ready');
    expect(b.named('nle-recording-webcam-attachment-failed')).toEqual([{ message }]);
    expect(b.named('nle-recording-webcam-attached')).toEqual([]);
  });

  it.each(['recoverableError', 'idle'])('a recording that ends in %s is told, and the next one records again', async (end) => {
    let outcome: string | null = null;
    const b = bench({
      recording_webcam_finalize: () => {
        if (outcome === null) throw 'Camera project is not finalized; spool retained';
        return outcome;
      },
    });
    await b.camera.open('');
    await b.camera.follow('recording');
    await b.camera.follow(end);
    expect(b.names().filter((c) => c.includes('webcam') || c.includes('stream'))).toEqual([
      'recording_webcam_begin', 'start_recording_camera_stream', 'stop_recording_camera_stream', 'recording_webcam_finalize',
    ]);
    expect(b.named('nle-recording-webcam-attachment-failed')).toEqual([
      { message: 'Camera project is not finalized; spool retained' },
    ]);
    outcome = '/data/Next.vexlo';
    await b.camera.follow('countdown');
    await b.camera.follow('recording');
    await b.camera.follow('finalizing');
    await b.camera.follow('ready');
    expect(b.names().filter((c) => c === 'start_recording_camera_stream')).toHaveLength(2);
    expect(b.named('nle-recording-webcam-pending')).toEqual([null, null]);
    expect(b.named('nle-recording-webcam-attached')).toEqual([{ projectPath: '/data/Next.vexlo' }]);
  });

  it('a recording that ends before the stream begins keeps the reservation', async () => {
    let phaseEnds: () => void = () => undefined;
    const b = bench({
      recording_webcam_begin: () => {
        phaseEnds();
        return { sessionId: 4, bytesWritten: 0 };
      },
    });
    await b.camera.open('');
    phaseEnds = () => void b.camera.follow('finalizing');
    await b.camera.follow('recording');
    await b.camera.settled();
    expect(b.named('nle-recording-webcam-attachment-failed')).toEqual([{ message: CAMERA_TEXTS.endedEarly }]);
    expect(b.names()).not.toContain('start_recording_camera_stream');
  });
});

describe('update close', () => {
  const request = { operation: 7, generation: 3, challenge: 'c1' };

  it('ignores a request without all three values, with no reply', async () => {
    const b = bench();
    expect(await b.camera.updateClose({ ...request, operation: 7.5 })).toBe(false);
    expect(b.calls).toEqual([]);
  });

  it('closes the camera, answers, refuses new work, and rolls back', async () => {
    const b = bench();
    await b.camera.open('');
    expect(await b.camera.updateClose(request)).toBe(true);
    expect(b.names().filter((c) => c.startsWith('recording_webcam_update') || c === 'release_recording_camera')).toEqual([
      'recording_webcam_update_close_validate', 'release_recording_camera', 'recording_webcam_update_close_receipt',
    ]);
    expect(b.calls.at(-1)?.[1]).toEqual(request);
    await expect(b.camera.open('')).rejects.toThrow(CAMERA_TEXTS.preparing);
    expect(await b.camera.updateRollback({ ...request, operation: 8 })).toBe(false);
    expect(b.camera.frozen).toBe(true);
    expect(await b.camera.updateRollback(request)).toBe(true);
    expect(b.names().slice(-2)).toEqual([
      'recording_webcam_update_rollback_validate', 'recording_webcam_update_rollback_receipt',
    ]);
    expect(b.camera.frozen).toBe(false);
    await expect(b.camera.open('')).resolves.toEqual({ fallback: false });
  });

  // The close waits for the recording to stop and its camera to be
  // attached, then closes the camera and answers; a rollback while it
  // waits leaves the recording the camera and answers nothing.
  it.each([
    ['recording, then finished', 'recording', ['finalizing', 'ready'], true],
    ['paused, then finished', 'paused', ['finalizing', 'ready'], true],
    ['recording, failed', 'recording', ['recoverableError'], true],
    ['recording, rolled back', 'recording', [], false],
  ])('a camera that records when the close comes: %s', async (_name, live, after, answered) => {
    const b = bench();
    await b.camera.open('');
    await b.camera.follow('recording');
    await b.camera.follow(live);
    let closed: boolean | null = null;
    const closing = b.camera.updateClose(request).then((v) => (closed = v));
    await new Promise((r) => setTimeout(r, 0));
    expect(closed).toBeNull();
    expect(b.camera.frozen).toBe(true);
    for (const phase of after) await b.camera.follow(phase);
    if (!answered) expect(await b.camera.updateRollback(request)).toBe(true);
    await closing;
    expect(closed).toBe(answered);
    const tail = b.names().filter((c) => !c.includes('preview') && c !== 'set_recording_camera_stream_paused');
    if (answered) {
      expect(tail.slice(-4)).toEqual([
        'stop_recording_camera_stream', 'recording_webcam_finalize', 'release_recording_camera',
        'recording_webcam_update_close_receipt',
      ]);
    } else {
      expect(b.names()).not.toContain('recording_webcam_update_close_receipt');
      expect(b.names()).not.toContain('stop_recording_camera_stream');
      expect(b.camera.opened).not.toBeNull();
      expect(b.logs.at(-1)).toBe(`camera update close not confirmed: ${CAMERA_TEXTS.ownsMedia}`);
    }
  });

  it('no new recording starts while the close waits', async () => {
    const b = bench();
    await b.camera.open('');
    await b.camera.follow('recording');
    const closing = b.camera.updateClose(request);
    await b.camera.follow('finalizing');
    await b.camera.follow('ready');
    expect(await closing).toBe(true);
    await b.camera.follow('idle');
    await b.camera.follow('recording');
    expect(b.names().filter((c) => c === 'recording_webcam_begin')).toHaveLength(1);
  });

  it('a refused validation freezes nothing', async () => {
    const b = bench({ recording_webcam_update_close_validate: () => { throw 'Stale camera close request'; } });
    expect(await b.camera.updateClose(request)).toBe(false);
    expect(b.camera.frozen).toBe(false);
  });

  it('a camera opened while the freeze began is undone', async () => {
    let answerOpen: () => void = () => undefined;
    const b = bench({ open_recording_camera: () => new Promise<void>((r) => (answerOpen = r)) });
    const opening = b.camera.open('');
    await new Promise((r) => setTimeout(r, 0));
    const closing = b.camera.updateClose(request);
    await new Promise((r) => setTimeout(r, 0));
    answerOpen();
    await expect(opening).rejects.toThrow(CAMERA_TEXTS.preparing);
    expect(await closing).toBe(true);
    expect(b.names()).toContain('release_recording_camera');
    expect(b.camera.opened).toBeNull();
  });
});

describe('a quick recording\'s camera', () => {
  const quickly = async (b: ReturnType<typeof bench>) => {
    await b.camera.open('');
    for (const phase of ['selecting', 'countdown', 'recording', 'finalizing', 'ready', 'idle'])
      await b.camera.follow(phase, true);
  };

  it('ends in the spool without a word of a project', async () => {
    const b = bench({ recording_webcam_finalize: () => '' });
    await quickly(b);
    expect(b.names().filter((c) => c.includes('webcam') || c.includes('stream'))).toEqual([
      'recording_webcam_begin', 'start_recording_camera_stream', 'stop_recording_camera_stream', 'recording_webcam_finalize',
    ]);
    expect(b.events.filter(([e]) => e.startsWith('nle-'))).toEqual([]);
    expect(b.attached).toEqual([]);
  });

  it.each([
    ['a refused finalisation', { recording_webcam_finalize: () => { throw 'Camera final bytes are incomplete; spool retained'; } },
      'Camera final bytes are incomplete; spool retained'],
    ['a refused stop', { stop_recording_camera_stream: () => { throw 'Camera write acknowledgement mismatch'; } },
      'Camera write acknowledgement mismatch'],
  ])('tells %s as a failure', async (_, handlers, message) => {
    const b = bench(handlers as Record<string, Handler>);
    await quickly(b);
    expect(b.events.filter(([e]) => e.startsWith('nle-'))).toEqual([
      ['nle-recording-webcam-pending', null],
      ['nle-recording-webcam-attachment-failed', { message }],
    ]);
  });

  it('a presentation after it is told again', async () => {
    let reply = '';
    const b = bench({ recording_webcam_finalize: () => reply });
    await quickly(b);
    reply = '/data/Next.vexlo';
    for (const phase of ['countdown', 'recording', 'finalizing', 'ready']) await b.camera.follow(phase);
    expect(b.named('nle-recording-webcam-pending')).toEqual([null]);
    expect(b.named('nle-recording-webcam-attached')).toEqual([{ projectPath: '/data/Next.vexlo' }]);
  });
});
