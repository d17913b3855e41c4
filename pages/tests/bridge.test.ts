import { afterEach, describe, expect, it, vi } from 'vitest';
import { Bridge, SharedBodies, webkitTransport, type IpcConfig, type RawResponse, type Transport } from '../src/bridge';

interface Sent {
  id: number;
  key: string;
  cmd?: string;
  op?: string;
  args: Record<string, unknown>;
}

function fakeTransport(config: IpcConfig | null = { key: 'k1', ipc: 'ipc://localhost/', label: 'main' }) {
  const sent: Sent[] = [];
  const raw: { url: string; body: Uint8Array; headers: Record<string, string> }[] = [];
  let rawResponse: RawResponse = { status: 200, contentType: 'application/json', body: new TextEncoder().encode('null').buffer };
  const transport: Transport = {
    config: () => config ?? undefined,
    postMessage: (text) => sent.push(JSON.parse(text) as Sent),
    postRaw: async (url, body, headers) => {
      raw.push({ url, body, headers });
      return rawResponse;
    },
  };
  return {
    transport,
    sent,
    raw,
    answerRaw(response: RawResponse) {
      rawResponse = response;
    },
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('invoke', () => {
  it('sends the command with the per-run key and settles each call by its own id', async () => {
    const t = fakeTransport();
    const bridge = new Bridge(t.transport);
    const first = bridge.invoke('get_settings');
    const second = bridge.invoke('preview_quick_overlay_opacity', { opacity: 80 });
    expect(t.sent.map((m) => [m.cmd, m.key, m.args])).toEqual([
      ['get_settings', 'k1', {}],
      ['preview_quick_overlay_opacity', 'k1', { opacity: 80 }],
    ]);
    expect(t.sent[0].id).not.toBe(t.sent[1].id);
    // Replies may come in any order.
    bridge.settle(t.sent[1].id, false, 'invalid args `opacity` for command `preview_quick_overlay_opacity`: x');
    bridge.settle(t.sent[0].id, true, { theme: 'dark' });
    await expect(first).resolves.toEqual({ theme: 'dark' });
    await expect(second).rejects.toBe('invalid args `opacity` for command `preview_quick_overlay_opacity`: x');
  });

  it('turns a binary reply into an ArrayBuffer and ignores repeated or unknown settlements', async () => {
    const t = fakeTransport();
    const bridge = new Bridge(t.transport);
    const call = bridge.invoke('get_overlay_frame');
    bridge.settle(t.sent[0].id, true, btoa(String.fromCharCode(0, 255, 7)), true);
    bridge.settle(t.sent[0].id, false, 'late');
    bridge.settle(999, true, null);
    const reply = await call;
    expect(reply).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(reply as ArrayBuffer)]).toEqual([0, 255, 7]);
  });

  it('rejects at once when the page has no native bridge', async () => {
    const bridge = new Bridge(fakeTransport(null).transport);
    await expect(bridge.invoke('get_settings')).rejects.toBe('the native bridge is not available in this page');
  });
});

describe('invokeRaw', () => {
  it('posts the bytes with the caller headers and the key, and reads JSON or bytes back', async () => {
    const t = fakeTransport();
    const bridge = new Bridge(t.transport);
    t.answerRaw({ status: 200, contentType: 'application/json', body: new TextEncoder().encode('{"written":4}').buffer });
    await expect(
      bridge.invokeRaw('recording_webcam_write', new Uint8Array([1, 2, 3, 4]), { 'x-vexlo-webcam-position': '0' }),
    ).resolves.toEqual({ written: 4 });
    expect(t.raw[0].url).toBe('ipc://localhost/recording_webcam_write');
    expect(t.raw[0].headers).toMatchObject({ 'x-vexlo-webcam-position': '0', 'Vexlo-Invoke-Key': 'k1' });
    expect([...t.raw[0].body]).toEqual([1, 2, 3, 4]);

    t.answerRaw({ status: 200, contentType: 'application/octet-stream', body: new Uint8Array([9, 8]).buffer });
    const bytes = await bridge.invokeRaw('nle_tracking_load', new Uint8Array());
    expect([...new Uint8Array(bytes as ArrayBuffer)]).toEqual([9, 8]);
  });

  it('rejects with the JSON string of a refused call', async () => {
    const t = fakeTransport();
    const bridge = new Bridge(t.transport);
    t.answerRaw({ status: 400, contentType: 'application/json', body: new TextEncoder().encode('"Matte chunks must use raw IPC"').buffer });
    await expect(bridge.invokeRaw('nle_tracking_matte_write', new Uint8Array([1]))).rejects.toBe('Matte chunks must use raw IPC');
  });
});

describe('shared reply bodies', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const bytes = (...b: number[]) => new Uint8Array(b).buffer;

  // A fetch that answers with `headers` and records what it was asked.
  function stubFetch(headers: Record<string, string>, body = bytes()) {
    const asked: Record<string, string>[] = [];
    vi.stubGlobal('fetch', async (_url: string, init: { headers: Record<string, string> }) => {
      asked.push(init.headers);
      return new Response(body, { status: 200, headers });
    });
    return asked;
  }

  it('meets a body and the reply naming it in either order, each once', async () => {
    const bodies = new SharedBodies();
    bodies.deliver(1, bytes(1));
    const late = bodies.take(2);
    bodies.deliver(2, bytes(2));
    await expect(bodies.take(1).then((b) => [...new Uint8Array(b)])).resolves.toEqual([1]);
    await expect(late.then((b) => [...new Uint8Array(b)])).resolves.toEqual([2]);
  });

  it('gives up on a body that never comes and drops one that nothing claims', async () => {
    vi.useFakeTimers();
    const bodies = new SharedBodies(100);
    const waiting = bodies.take(3);
    bodies.deliver(4, bytes(4));
    vi.advanceTimersByTime(100);
    await expect(waiting).rejects.toBe('the reply body did not arrive');
    // Both are gone: a late body for 3 is kept only until its own expiry,
    // and 4 was dropped.
    const again = bodies.take(4);
    vi.advanceTimersByTime(100);
    await expect(again).rejects.toBe('the reply body did not arrive');
  });

  it('asks for shared bodies only where the page can take them, and reads the named one', async () => {
    const bodies = new SharedBodies();
    const asked = stubFetch({ 'Content-Type': 'application/octet-stream', 'Vexlo-Shared-Body': '7' });
    const able = webkitTransport({ __VEXLO_SHARED_BODIES__: true }, bodies);
    const reply = able.postRaw('ipc://localhost/get_overlay_frame', new Uint8Array(), { 'Vexlo-Invoke-Key': 'k' });
    bodies.deliver(7, bytes(5, 6));
    const response = await reply;
    expect(asked[0]).toEqual({ 'Vexlo-Invoke-Key': 'k', 'Vexlo-Shared-Body': 'accept' });
    expect(response.contentType).toBe('application/octet-stream');
    expect([...new Uint8Array(response.body)]).toEqual([5, 6]);

    // A page without the extension neither asks nor trusts a token header.
    const unable = webkitTransport({}, bodies);
    const plain = await unable.postRaw('ipc://localhost/get_overlay_frame', new Uint8Array(), {});
    expect(asked[1]).toEqual({});
    expect(plain.body.byteLength).toBe(0);
  });

  it('reads the body of the reply itself when it names no shared body', async () => {
    stubFetch({ 'Content-Type': 'application/json' }, bytes(110, 117, 108, 108));
    const response = await webkitTransport({ __VEXLO_SHARED_BODIES__: true }).postRaw('ipc://localhost/x', new Uint8Array(), {});
    expect(new TextDecoder().decode(response.body)).toBe('null');
  });
});

describe('events', () => {
  it('registers each event name once with the host and unregisters after the last handler', async () => {
    const t = fakeTransport();
    const bridge = new Bridge(t.transport);
    const heard: string[] = [];
    const a = bridge.listen('video-runtime-changed', (p) => heard.push(`a:${JSON.stringify(p)}`));
    const b = bridge.listen('video-runtime-changed', (p) => heard.push(`b:${JSON.stringify(p)}`));
    expect(t.sent.filter((m) => m.op === 'event|listen')).toHaveLength(1);
    bridge.settle(t.sent[0].id, true, null);
    const [stopA, stopB] = await Promise.all([a, b]);

    bridge.event('video-runtime-changed', { phase: 'recording' });
    bridge.event('other-event', 1);
    expect(heard).toEqual(['a:{"phase":"recording"}', 'b:{"phase":"recording"}']);

    stopA();
    stopA();
    bridge.event('video-runtime-changed', 2);
    expect(heard.at(-1)).toBe('b:2');
    expect(t.sent.some((m) => m.op === 'event|unlisten')).toBe(false);
    stopB();
    await flush();
    expect(t.sent.filter((m) => m.op === 'event|unlisten').map((m) => m.args)).toEqual([{ event: 'video-runtime-changed' }]);
    bridge.event('video-runtime-changed', 3);
    expect(heard).toHaveLength(3);
  });

  it('drops the handler when the host refuses the subscription, and a later listen asks again', async () => {
    const t = fakeTransport();
    const bridge = new Bridge(t.transport);
    const refused = bridge.listen('settings-changed', () => undefined);
    bridge.settle(t.sent[0].id, false, 'event.listen not allowed');
    await expect(refused).rejects.toBe('event.listen not allowed');
    const again = bridge.listen('settings-changed', () => undefined);
    expect(t.sent.filter((m) => m.op === 'event|listen')).toHaveLength(2);
    bridge.settle(t.sent[1].id, true, null);
    await expect(again).resolves.toBeTypeOf('function');
  });

  it('keeps delivering to other handlers when one throws', async () => {
    const t = fakeTransport();
    const bridge = new Bridge(t.transport);
    const heard: number[] = [];
    const errors: unknown[] = [];
    const listener = (error: unknown) => errors.push(error);
    process.on('uncaughtException', listener);
    const first = bridge.listen('tick', () => {
      throw new Error('broken handler');
    });
    const second = bridge.listen('tick', (p) => heard.push(p as number));
    bridge.settle(t.sent[0].id, true, null);
    await Promise.all([first, second]);
    bridge.event('tick', 5);
    await flush();
    process.off('uncaughtException', listener);
    expect(heard).toEqual([5]);
    expect(errors).toHaveLength(1);
  });

  it('emits through the host with the event name and payload', async () => {
    const t = fakeTransport();
    const bridge = new Bridge(t.transport);
    const done = bridge.emit('recording-launcher-handoff-painted', { token: 't-1' });
    expect(t.sent[0]).toMatchObject({ op: 'event|emit', args: { event: 'recording-launcher-handoff-painted', payload: { token: 't-1' } } });
    bridge.settle(t.sent[0].id, true, null);
    await expect(done).resolves.toBeUndefined();
  });
});
