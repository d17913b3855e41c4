import { describe, expect, it } from 'vitest';
import { AGENT_METHODS, AgentInterface, cleanMessage, stableJson, type AgentHost } from '../src/nle/agent';
import { addAsset, appendAsset, blankDocument, sequenceTracks, type NleDocument, type Probe } from '../src/nle/document';
import { EditSession } from '../src/nle/session';

function seeded(seed = 1): () => number {
  let s = seed;
  return () => {
    s = (s * 16807) % 2147483647;
    return s / 2147483647;
  };
}

const probe: Probe = {
  path: '/media/rec.mp4', byteLength: 1000, modifiedTimeMs: 5, partialSha256: 'ab', offline: false, kind: 'video',
  durationUs: 10_000_000, width: 1920, height: 1080, frameRate: { numerator: 30, denominator: 1 }, codec: 'h264',
  variableFrameRate: false, audioChannels: 2, sampleRate: 48000,
};

function withRecording(): NleDocument {
  const random = seeded();
  const doc = blankDocument('Test', random, new Date(0));
  const added = addAsset(doc, probe, random);
  return appendAsset(added.doc, added.assetId, random);
}

async function setup(mode: 'montage' | 'reels' = 'montage') {
  const calls: { command: string; args: any }[] = [];
  const invoke = async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
    if (command === 'nle_update_mount') return '1';
    if (command === 'agent_bridge_ready') return { enabled: true };
    return null;
  };
  const session = await EditSession.mount(invoke, withRecording(), '/p.vexlo');
  let playhead = 0;
  const host: AgentHost = {
    session: () => session, mode: () => mode, describe: () => ({ page: 'nle', revision: session.revision }),
    playheadUs: () => playhead, seek: (us) => (playhead = us), playing: () => false, setPlaying: () => undefined,
    selection: () => [], select: () => undefined, admit: async () => undefined,
  };
  const agent = new AgentInterface(host, invoke);
  const call = (method: string, params: Record<string, unknown>) => agent.handle({ requestId: 'r', method, params });
  return { agent, session, calls, call };
}

const edits = (calls: { command: string }[]) => calls.filter((c) => c.command === 'nle_update_changed').length;

describe('editor agent interface', () => {
  it('serves sixty methods and refuses unknown names and parameters', async () => {
    expect(AGENT_METHODS).toHaveLength(60);
    const { call } = await setup();
    expect(await call('editor.nothing', {})).toEqual({ ok: false, error: { code: 'UNKNOWN_METHOD', message: 'Unknown method' } });
    expect(await call('editor.state', { extra: 1 })).toEqual({
      ok: false, error: { code: 'INVALID_REQUEST', message: 'Unknown parameter: extra' },
    });
    expect(await call('editor.readTimeline', { limit: 0 })).toEqual({
      ok: false, error: { code: 'INVALID_REQUEST', message: 'limit must be an integer in 1…200' },
    });
    expect(await call('editor.splitAt', { atUs: 1 })).toMatchObject({ error: { message: 'Missing parameter: expectedRevision' } });
    expect(await call('editor.splitAt', { atUs: 1, expectedRevision: -1 })).toMatchObject({
      error: { message: 'expectedRevision must be a non-negative integer' },
    });
    expect(await call('reels.state', {})).toMatchObject({ error: { code: 'UNSUPPORTED_MODE' } });
    expect(await call('motion.listTemplates', {})).toMatchObject({
      error: { code: 'UNAVAILABLE', message: 'motion.listTemplates needs motion templates, which this build does not have' },
    });
  });

  it('repeats an operation by its id, keys in any order, and refuses the id with another payload', async () => {
    const { call, calls } = await setup();
    const first = await call('editor.splitAt', { atUs: 2_000_000, expectedRevision: 0, operationId: 'op-1' });
    expect(first).toEqual({ ok: true, result: { changed: true, revision: 1 } });
    const again = await call('editor.splitAt', { operationId: 'op-1', expectedRevision: 0, atUs: 2_000_000 });
    expect(again).toEqual(first);
    expect(edits(calls)).toBe(1);
    expect(await call('editor.splitAt', { atUs: 3_000_000, expectedRevision: 1, operationId: 'op-1' })).toEqual({
      ok: false, error: { code: 'OPERATION_CONFLICT', message: 'operationId was already used with a different payload' },
    });
  });

  it('guards edits by revision and succeeds at the current one', async () => {
    const { call, session } = await setup();
    expect(await call('editor.splitAt', { atUs: 2_000_000, expectedRevision: 5 })).toEqual({
      ok: false,
      error: { code: 'REVISION_CONFLICT', message: 'The document changed; read editor.state and retry with the current revision' },
    });
    const state = (await call('editor.state', {})) as { ok: true; result: { revision: number } };
    expect(state.result.revision).toBe(0);
    expect(await call('editor.splitAt', { atUs: 2_000_000, expectedRevision: state.result.revision })).toEqual({
      ok: true, result: { changed: true, revision: 1 },
    });
    expect(sequenceTracks(session.doc).find((t) => t.kind === 'video')!.clips).toHaveLength(2);
    const timeline = (await call('editor.readTimeline', { limit: 1 })) as { ok: true; result: any };
    expect(timeline.result).toMatchObject({ revision: 1, total: 4, nextOffset: 1 });
    expect(timeline.result.clips).toHaveLength(1);
  });

  it('applies commands through the editing interface and reports what is missing', async () => {
    const { call, session } = await setup();
    const clipId = sequenceTracks(session.doc).find((t) => t.kind === 'video')!.clips[0].id;
    expect(await call('editor.applyCommands', { expectedRevision: 0, commands: [{ type: 'move', clipId: 'nope', timelineStartUs: 0 }] }))
      .toMatchObject({ error: { code: 'NOT_FOUND' } });
    expect(await call('editor.applyCommands', { expectedRevision: 0, commands: [{ type: 'split', atUs: 1_000_000, clipIds: [clipId] }] }))
      .toEqual({ ok: true, result: { changed: true, revision: 1 } });
  });

  it('cleans local paths from messages and cuts them to 500 characters', () => {
    expect(cleanMessage('cannot read /home/u/a.mp4 now')).toBe('cannot read <path> now');
    expect(cleanMessage('C:\\Users\\u\\a.mp4 and \\\\server\\share\\b.mp4')).toBe('<path> and <path>');
    expect(cleanMessage('a/b and /single stay')).toBe('a/b and /single stay');
    expect(cleanMessage('x'.repeat(600))).toHaveLength(500);
    expect(stableJson({ b: 1, a: [{ d: 1, c: 2 }] })).toBe('{"a":[{"c":2,"d":1}],"b":1}');
  });

  it('answers through the bridge commands and attaches while the bridge runs', async () => {
    const { agent, calls } = await setup();
    await agent.attach();
    expect(agent.attached).toBe(true);
    expect(calls.find((c) => c.command === 'agent_bridge_ready')!.args).toEqual({ info: { page: 'nle', revision: 0 } });
    await agent.receive({ requestId: 'agent-1', method: 'editor.readClip', params: { clipId: 'x' } });
    expect(calls.find((c) => c.command === 'agent_bridge_reply')!.args).toEqual({
      requestId: 'agent-1', response: { ok: false, error: { code: 'NOT_FOUND', message: 'Clip x does not exist' } },
    });
    await agent.receive({ method: 'editor.state' });
    expect(calls.filter((c) => c.command === 'agent_bridge_reply')).toHaveLength(1);
    await agent.detach();
    expect(calls.at(-1)!.command).toBe('agent_bridge_detach');
  });
});
