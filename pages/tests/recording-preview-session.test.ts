import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { CameraController, NATIVE_PICTURE_SDP } from '../src/recording-overlay/camera';
import { PreviewSession } from '../src/recording-overlay/preview-session';

function preview(refuse: string[] = []) {
  const calls: string[] = [];
  const emitted: [string, unknown][] = [];
  const followed: number[] = [];
  let ended = 0;
  const logs: string[] = [];
  const s = new PreviewSession({
    invoke: fakeInvoke(async (command) => {
      calls.push(command);
      if (refuse.includes(command)) throw new Error(`${command} refused`);
      return null;
    }),
    emit: (event, payload) => emitted.push([event, payload]),
    log: (m) => logs.push(m),
    follow: (id) => followed.push(id),
    end: () => (ended += 1),
  });
  return { s, calls, emitted, followed, ended: () => ended, logs };
}

const request = { operation: 4, generation: 2, challenge: 'c' };

describe('preview sessions', () => {
  it('answers a newer offer and ignores an earlier session', () => {
    const p = preview();
    expect(p.s.offer({ sessionId: 2, sdp: NATIVE_PICTURE_SDP })).toBe(true);
    expect(p.s.offer({ sessionId: 1, sdp: 'x' })).toBe(false);
    expect(p.s.offer({ sessionId: 3, sdp: 'x' })).toBe(true);
    expect(p.followed).toEqual([2, 3]);
    expect(p.ended()).toBe(1);
    expect(p.emitted).toEqual([
      ['recording-camera-preview-answer', { sessionId: 2, sdp: NATIVE_PICTURE_SDP }],
      ['recording-camera-preview-answer', { sessionId: 3, sdp: NATIVE_PICTURE_SDP }],
    ]);
    expect(p.s.stale({ sessionId: 2 })).toBe(true);
    expect(p.s.stop({ sessionId: 2 })).toBe(false);
    expect(p.s.stop({ sessionId: 3 })).toBe(true);
    expect(p.s.offer({ sessionId: 3 })).toBe(true);
  });

  it('closes for an update, refuses offers meanwhile, and rolls back only its own close', async () => {
    const p = preview();
    p.s.offer({ sessionId: 1 });
    expect(await p.s.updateClose({ ...request, operation: 1.5 })).toBe(false);
    expect(p.calls).toEqual([]);
    expect(await p.s.updateClose(request)).toBe(true);
    expect(p.calls).toEqual(['recording_webcam_update_close_validate', 'recording_webcam_update_close_receipt']);
    expect(p.ended()).toBe(1);
    expect(p.s.offer({ sessionId: 2 })).toBe(false);
    expect(await p.s.updateRollback({ ...request, operation: 5 })).toBe(false);
    expect(await p.s.updateRollback(request)).toBe(true);
    expect(p.calls.slice(2)).toEqual(['recording_webcam_update_rollback_validate', 'recording_webcam_update_rollback_receipt']);
    expect(p.s.offer({ sessionId: 2 })).toBe(true);
  });

  it('a refused close lifts the freeze and sends no receipt', async () => {
    const p = preview(['recording_webcam_update_close_receipt']);
    expect(await p.s.updateClose(request)).toBe(false);
    expect(p.s.frozen).toBe(false);
    expect(p.logs[0]).toContain('not confirmed');
  });
});

describe('the bar offers each mirror session', () => {
  it('takes the answer of its open offer once and ignores an earlier one', () => {
    const emitted: [string, unknown][] = [];
    const camera = new CameraController({
      invoke: fakeInvoke(async () => null),
      emit: (event, payload) => emitted.push([event, payload]),
      store: null,
      log: () => undefined,
    });
    camera.startMirror();
    camera.startMirror();
    expect(emitted.filter(([e]) => e === 'recording-camera-preview-offer').map(([, p]) => p)).toEqual([
      { sessionId: 1, sdp: NATIVE_PICTURE_SDP },
      { sessionId: 2, sdp: NATIVE_PICTURE_SDP },
    ]);
    expect(camera.answer({ sessionId: 1, sdp: 'a' })).toBe(false);
    expect(camera.answer({ sessionId: 2, sdp: 'a' })).toBe(true);
    expect(camera.answer({ sessionId: 2, sdp: 'a' })).toBe(false);
  });
});
