import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { AGENT_METHODS, AgentInterface, cleanMessage, stableJson, type AgentHost } from '../src/nle/agent/agent';
import { addAsset, appendAsset, blankDocument, sequenceTracks, type NleDocument, type Probe } from '../src/nle/document/document';
import { EditSession } from '../src/nle/document/session';
import { TrackingCancelled, TrackingError } from '../src/nle/tracking/tracking-error';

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

type Answer = (command: string, args: any) => unknown;

async function setup(mode: 'montage' | 'reels' = 'montage', answer: Answer = () => null, doc = withRecording()) {
  const calls: { command: string; args: any }[] = [];
  const invoke = async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
    if (command === 'nle_update_mount') return '1';
    if (command === 'agent_bridge_ready') return { enabled: true };
    return answer(command, args);
  };
  const session = await EditSession.mount(fakeInvoke(invoke), doc, '/p.vexlo');
  let playhead = 0;
  const random = seeded(7);
  const host: AgentHost = {
    session: () => session, mode: () => mode, describe: () => ({ page: 'nle', revision: session.revision }),
    playheadUs: () => playhead, seek: (us) => (playhead = us), playing: () => false, setPlaying: () => undefined,
    selection: () => [], select: () => undefined,
    // The bin takes each file as a 4 s clip with sound, placing nothing.
    admit: async (resources) => {
      const ids: string[] = [];
      for (const r of resources)
        await session.edit({
          scope: 'media',
          apply: (d) => {
            const added = addAsset(d, { ...probe, path: r.path, durationUs: 4_000_000 }, random);
            ids.push(added.assetId);
            return added.doc;
          },
        });
      return ids;
    },
  };
  const agent = new AgentInterface(host, fakeInvoke(invoke), 0);
  const call = (method: string, params: Record<string, unknown>) => agent.handle({ requestId: 'r', method, params });
  return { agent, session, calls, call, host };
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
    expect(await call('tracking.track', { clipId: 'c' })).toMatchObject({ error: { code: 'NOT_FOUND', message: 'Clip c does not exist' } });
    expect(await call('motion.create', { templateId: 't', expectedRevision: 0 })).toEqual({
      ok: false, error: { code: 'NOT_FOUND', message: 'Motion template t does not exist' },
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

  it('refuses a key the export would ignore and takes one it animates', async () => {
    const { call, session } = await setup();
    const clipId = sequenceTracks(session.doc).find((t) => t.kind === 'video')!.clips[0].id;
    const add = (kind: string, revision: number) =>
      call('editor.applyCommands', { expectedRevision: revision, commands: [{ type: 'addEffect', clipId, kind }] });
    expect(await add('background', 0)).toMatchObject({ ok: true });
    expect(await add('zoom', 1)).toMatchObject({ ok: true });
    const [background, zoom] = (session.doc.tracks['video-track-1'].clips[0].effects as { id: string }[]).map((e) => e.id);
    const key = (effectId: string, property: string) =>
      call('editor.applyCommands', {
        expectedRevision: 2, commands: [{ type: 'setKeyframe', clipId, effectId, property, timeUs: 1_000_000, value: 0.1 }],
      });
    const refused = { ok: false, error: { code: 'COMMAND_REJECTED', message: 'The edit was rejected by document validation' } };
    for (const property of ['padding', 'radius', 'shadow']) expect([property, await key(background, property)]).toEqual([property, refused]);
    // The same keys written into the clip's effect list directly.
    const effects = JSON.parse(JSON.stringify(session.doc.tracks['video-track-1'].clips[0].effects));
    effects[0].keyframes = [{ property: 'padding', keyframes: [{ timeUs: 0, value: 0.04, interpolation: 'linear' }] }];
    expect(await call('editor.applyCommands', { expectedRevision: 2, commands: [{ type: 'setFields', clipId, fields: { effects } }] }))
      .toEqual(refused);
    expect(session.revision).toBe(2);
    expect(await key(zoom, 'scale')).toEqual({ ok: true, result: { changed: true, revision: 3 } });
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

const ok = (reply: unknown) => (reply as { ok: true; result: any }).result;
const videoClips = (doc: NleDocument) => sequenceTracks(doc).find((t) => t.kind === 'video')!.clips;
const audioClips = (doc: NleDocument) => sequenceTracks(doc).find((t) => t.kind === 'audio')!.clips;

describe('editor agent methods over cuts, media, sync, motion and tracking', () => {
  it('staggers the sound cut into a J cut, audits the edges and refuses locked or unknown tracks', async () => {
    const { call, session } = await setup();
    await call('editor.splitAt', { atUs: 4_000_000, expectedRevision: 0 });
    const staggered = ok(await call('editor.staggerCuts', { expectedRevision: 1 }));
    expect(staggered).toMatchObject({ changed: true, revision: 2, skipped: [] });
    expect(staggered.staggered).toEqual([expect.objectContaining({ trackId: 'audio-track-1', atUs: 3_500_000 })]);
    expect(videoClips(session.doc)[1]).toMatchObject({ timelineStartUs: 4_000_000, sourceStartUs: 4_000_000 });
    expect(audioClips(session.doc)[1]).toMatchObject({ timelineStartUs: 3_500_000, sourceStartUs: 3_500_000, durationUs: 6_500_000 });

    const audit = ok(await call('editor.auditCutEdges', {}));
    expect(audit).toMatchObject({ revision: 2, total: 2, issueCount: 2 });
    expect(audit.edges.map((e: any) => [e.trackId, e.atUs, e.partnerOffsetUs, e.issues])).toEqual([
      ['video-track-1', 4_000_000, -500_000, ['THROUGH_EDIT']],
      ['audio-track-1', 3_500_000, 500_000, ['THROUGH_EDIT']],
    ]);
    // An L cut longer than the clip after it is left as it is.
    const skipped = ok(await call('editor.staggerCuts', { expectedRevision: 2, shape: 'l', offsetUs: 7_000_000, trackIds: ['audio-track-1'] }));
    expect(skipped).toMatchObject({ changed: false, revision: 2, staggered: [], skipped: [{ reason: 'CLIP_TOO_SHORT', atUs: 3_500_000 }] });
    expect(await call('editor.staggerCuts', { expectedRevision: 2, shape: 'x' })).toMatchObject({ error: { code: 'INVALID_REQUEST' } });
    expect(await call('editor.staggerCuts', { expectedRevision: 2, trackIds: ['nope'] })).toEqual({
      ok: false, error: { code: 'NOT_FOUND', message: 'Track nope is not in the active sequence' },
    });
    session.doc.tracks['audio-track-1'].locked = true;
    expect(await call('editor.staggerCuts', { expectedRevision: 2, trackIds: ['audio-track-1'] })).toEqual({
      ok: false, error: { code: 'LOCKED', message: 'Track audio-track-1 is locked' },
    });
    expect(ok(await call('editor.auditCutEdges', { trackIds: ['audio-track-1'] })).total).toBe(1);
  });

  it('extends a clip edge within its media and refuses an edge that cannot move there', async () => {
    const { call, session } = await setup();
    await call('editor.splitAt', { atUs: 4_000_000, expectedRevision: 0 });
    await call('editor.applyCommands', { expectedRevision: 1, commands: [{ type: 'delete', clipIds: [videoClips(session.doc)[1].id] }] });
    const clipId = videoClips(session.doc)[0].id;
    const cases: [Record<string, unknown>, unknown][] = [
      [{ edge: 'end', atUs: 11_000_000 }, { error: { code: 'COMMAND_REJECTED' } }],
      [{ edge: 'start', atUs: 0 }, { error: { code: 'INVALID_REQUEST', message: 'atUs must lie outside the clip on the side of its edge' } }],
      [{ edge: 'middle', atUs: 5_000_000 }, { error: { code: 'INVALID_REQUEST', message: 'edge must be "start" or "end"' } }],
      [{ edge: 'end', atUs: 6_000_000, clipId: 'nope' }, { error: { code: 'NOT_FOUND' } }],
      [{ edge: 'end', atUs: 6_000_000 }, { ok: true, result: { changed: true, revision: 3 } }],
    ];
    for (const [params, expected] of cases)
      expect(await call('editor.extendClipEdge', { clipId, expectedRevision: 2, ...params })).toMatchObject(expected as object);
    expect(videoClips(session.doc)[0]).toMatchObject({ durationUs: 6_000_000, sourceDurationUs: 6_000_000 });
    expect(audioClips(session.doc)[0]).toMatchObject({ durationUs: 6_000_000 });
  });

  it('imports media at a time, after the material or into the bin only', async () => {
    const { call, session } = await setup();
    const resources = [{ path: '/m/a.mp4', resourceUrl: 'vexlo-media://a' }, { path: '/m/b.mp4', resourceUrl: 'vexlo-media://b' }];
    const request = (place: string, extra: Record<string, unknown> = {}) => ({
      paths: resources.map((r) => r.path), requestedPaths: resources.map((r) => r.path), resources, place, ...extra,
    });
    expect(await call('media.preflight', { paths: ['/m/a.mp4'], place: 'at', at: { timeUs: 10_000_001 } })).toMatchObject({
      error: { code: 'INVALID_RANGE' },
    });
    expect(await call('media.preflight', { paths: ['/m/a.mp4'], place: 'at', at: { timeUs: 1, trackId: 'x' } })).toMatchObject({
      error: { message: 'Unknown parameter: trackId' },
    });
    expect(ok(await call('media.preflight', { paths: ['/m/a.mp4'], place: 'at', at: { timeUs: 2_000_000 } }))).toEqual({ ready: true });

    const placed = ok(await call('media.import', request('at', { at: { timeUs: 2_000_000 } })));
    expect(placed.assetIds).toHaveLength(2);
    expect(videoClips(session.doc).map((c) => [c.timelineStartUs, c.durationUs])).toEqual([
      [0, 2_000_000], [2_000_000, 4_000_000], [6_000_000, 4_000_000], [10_000_000, 8_000_000],
    ]);
    expect(audioClips(session.doc).map((c) => c.timelineStartUs)).toEqual([0, 2_000_000, 6_000_000, 10_000_000]);

    // A repeat of an import is found by its preflight with the first result.
    const first = ok(await call('media.import', request('none', { operationId: 'import-1' })));
    expect(ok(await call('media.preflight', { paths: ['/m/a.mp4'], place: 'none', operationId: 'import-1' }))).toEqual({ replayed: first });
    const kept = ok(await call('media.import', request('none')));
    expect(kept.assetIds).toHaveLength(2);
    expect(videoClips(session.doc)).toHaveLength(4);
    ok(await call('media.import', request('append')));
    expect(Object.keys(session.doc.assets)).toHaveLength(9);
    expect(videoClips(session.doc).slice(4).map((c) => c.timelineStartUs)).toEqual([18_000_000, 22_000_000]);
  });

  it('synchronises clips by their sound through the program and moves them by the lag', async () => {
    const random = seeded(3);
    const base = withRecording();
    const added = addAsset(base, { ...probe, path: '/media/second.mp4' }, random);
    let job: any = { jobId: 'job-1', phase: 'queued' };
    const { call, session, calls } = await setup('montage', (command) => {
      if (command === 'nle_sync_audio') return { jobId: 'job-1', phase: 'queued' };
      if (command === 'nle_get_job') return job;
      return null;
    }, appendAsset(added.doc, added.assetId, random));
    const [a, b] = videoClips(session.doc);
    expect(await call('editor.syncByAudio', { clipIds: [a.id, b.id], expectedRevision: 4 })).toMatchObject({ error: { code: 'REVISION_CONFLICT' } });
    expect(await call('editor.syncByAudio', { clipIds: [a.id], expectedRevision: 0 })).toMatchObject({ error: { code: 'INVALID_REQUEST' } });
    expect(calls.some((c) => c.command === 'nle_sync_audio')).toBe(false);

    job = null;
    expect(await call('editor.syncByAudio', { clipIds: [a.id, b.id], expectedRevision: 0 })).toEqual({
      ok: false, error: { code: 'INTERNAL', message: 'The program did not answer with a job' },
    });
    job = { jobId: 'job-1', phase: 'failed', error: 'Audio sync source is offline: /media/second.mp4' };
    expect(await call('editor.syncByAudio', { clipIds: [a.id, b.id], expectedRevision: 0 })).toEqual({
      ok: false, error: { code: 'INTERNAL', message: 'Audio sync source is offline: <path>' },
    });
    job = { jobId: 'job-1', phase: 'completed', audioSync: { referenceClipId: a.id, results: [{ clipId: b.id, ok: true, lagUs: -12_000_000, confidence: 900 }] } };
    const synced = ok(await call('editor.syncByAudio', { clipIds: [a.id, b.id], expectedRevision: 0 }));
    expect(synced).toMatchObject({ changed: true, revision: 1, jobId: 'job-1', results: [{ clipId: b.id, lagUs: -12_000_000, aligned: true }] });
    expect(calls.find((c) => c.command === 'nle_sync_audio')!.args.request).toEqual({
      projectPath: '/p.vexlo',
      reference: { clipId: a.id, assetId: a.assetId, assetPath: '/media/rec.mp4', sourceStartUs: 0, sourceDurationUs: 10_000_000 },
      others: [{ clipId: b.id, assetId: b.assetId, assetPath: '/media/second.mp4', sourceStartUs: 0, sourceDurationUs: 10_000_000 }],
    });
    expect(videoClips(session.doc)[1].timelineStartUs).toBe(12_000_000);
    expect(audioClips(session.doc)[1].timelineStartUs).toBe(12_000_000);
  });

  it('reaches motion templates, caption models and stored tracking through their commands', async () => {
    const header = new TextEncoder().encode('{"frames":3}');
    const series = new Uint8Array(16 + header.length);
    new DataView(series.buffer).setUint32(12, header.length, true);
    series.set(header, 16);
    let stored: ArrayBuffer = series.buffer;
    const { call, calls, session } = await setup('montage', (command) => {
      if (command === 'nle_tracking_load') return stored;
      if (command === 'nle_motion_list_templates')
        return [{ id: 'lower-third', defaultDurationMs: 3000, sizes: [{ width: 1080, height: 1920 }, { width: 1280, height: 720 }] }];
      return null;
    });
    expect(ok(await call('motion.listTemplates', {}))[0].id).toBe('lower-third');
    await call('motion.renderFrame', { templateId: 'lower-third', params: { title: 'Hi' }, timeUs: 1_000_000 });
    expect(calls.at(-1)).toEqual({
      command: 'nle_motion_render_frame',
      args: {
        request: {
          templateId: 'lower-third', params: { title: 'Hi' }, width: 1280, height: 720, fps: { numerator: 30, denominator: 1 },
          durationUs: 3_000_000, timeUs: 1_000_000,
        },
      },
    });
    expect(await call('motion.renderFrame', { templateId: 'lower-third', params: [] })).toMatchObject({ error: { message: 'params must be an object' } });
    await call('captions.models', {});
    expect(calls.at(-1)!.command).toBe('nle_get_caption_models');
    const assetId = Object.keys(session.doc.assets)[0];
    expect(ok(await call('tracking.read', { assetId, kind: 'face' }))).toEqual({ assetId, kind: 'face', header: { frames: 3 } });
    expect(calls.at(-1)!.args).toEqual({ assetId, kind: 'face', headerOnly: true });
    stored = new ArrayBuffer(0);
    expect(await call('tracking.read', { assetId, kind: 'face' })).toMatchObject({ error: { code: 'NOT_FOUND' } });
    expect(await call('tracking.read', { assetId: 'nope', kind: 'face' })).toMatchObject({ error: { code: 'NOT_FOUND' } });
  });

  // A run that fails answers with its code and its sentence; a failure of
  // the engine's own (a DOMException's words) stays an unexpected one.
  it.each([
    { thrown: new TrackingError("The clip's frame at 1.517 s could not be read; try tracking again", 'UNAVAILABLE'), code: 'UNAVAILABLE' },
    { thrown: new TrackingError('A tracking run is under way', 'BUSY'), code: 'BUSY' },
    { thrown: new TrackingCancelled(), code: 'UNAVAILABLE' },
    { thrown: new DOMException('The object is in an invalid state.', 'InvalidStateError'), code: 'INTERNAL' },
  ])('answers a tracking run that failed with $code', async ({ thrown, code }) => {
    const { call, host, session } = await setup();
    host.track = async () => {
      throw thrown;
    };
    const clipId = sequenceTracks(session.doc).flatMap((t) => t.clips)[0].id;
    expect(await call('tracking.track', { clipId, tracker: 'person' })).toEqual({ ok: false, error: { code, message: thrown.message } });
  });
});

describe('editor agent motion graphics', () => {
  it('renders a template into the package, places it above the picture and renders it again with new parameters', async () => {
    let renders = 0;
    let fail = false;
    const { call, calls, session } = await setup('montage', (command, args) => {
      if (command === 'nle_motion_list_templates')
        return [{ id: 'title-card', name: { en: 'Title card', ru: 'Титр' }, defaultDurationMs: 4000, sizes: [{ width: 1920, height: 1080 }] }];
      if (command === 'nle_motion_render') return { jobId: `motion-${++renders}`, phase: 'queued' };
      if (command === 'nle_get_job') {
        if (fail) return { jobId: args.jobId, phase: 'failed', error: 'MOTION_INVALID_PARAMS: title is too long' };
        const path = `/p.vexlo/media/owned/motion-h${renders}.mov`;
        return {
          jobId: args.jobId, phase: 'completed', outputPath: path,
          motion: { assetId: 'x', renderHash: `h${renders}`, deterministic: true, probe: { ...probe, path, durationUs: 3_000_000, audioChannels: null } },
        };
      }
      return null;
    });
    expect(await call('motion.create', { templateId: 'title-card', expectedRevision: 2 })).toMatchObject({ error: { code: 'REVISION_CONFLICT' } });
    expect(await call('motion.create', { templateId: 'nope', expectedRevision: 0 })).toEqual({
      ok: false, error: { code: 'NOT_FOUND', message: 'Motion template nope does not exist' },
    });
    expect(renders).toBe(0);
    const created = ok(await call('motion.create', { templateId: 'title-card', params: { title: 'Hi' }, durationUs: 3_000_000, expectedRevision: 0 }));
    expect(created).toMatchObject({ changed: true, revision: 1, jobId: 'motion-1' });
    expect(calls.find((c) => c.command === 'nle_motion_render')!.args.request).toEqual({
      projectPath: '/p.vexlo', assetId: created.assetId, templateId: 'title-card', params: { title: 'Hi' },
      width: 1920, height: 1080, fps: { numerator: 30, denominator: 1 }, durationUs: 3_000_000,
    });
    // Named by the template's English title, as the page names one a person places.
    expect(session.doc.assets[created.assetId]).toMatchObject({
      name: 'Title card', kind: 'video', hasAlpha: true, location: { ownership: 'owned', path: '/p.vexlo/media/owned/motion-h1.mov' },
      motion: { templateId: 'title-card', params: { title: 'Hi' }, renderHash: 'h1' },
    });

    const placed = ok(await call('motion.place', { assetId: created.assetId, atUs: 2_000_000, expectedRevision: 1 }));
    expect(placed).toEqual({ changed: true, revision: 2 });
    const top = session.doc.tracks[session.doc.sequences['sequence-1'].trackIds[0]];
    expect(top.clips).toEqual([expect.objectContaining({ assetId: created.assetId, timelineStartUs: 2_000_000, durationUs: 3_000_000 })]);
    const videoAsset = Object.keys(session.doc.assets).find((id) => id !== created.assetId)!;
    expect(await call('motion.place', { assetId: videoAsset, expectedRevision: 2 })).toMatchObject({
      error: { code: 'INVALID_REQUEST', message: `Asset ${videoAsset} is not a motion graphic` },
    });

    const updated = ok(await call('motion.updateParams', { assetId: created.assetId, params: { subtitle: 'There' }, expectedRevision: 2 }));
    expect(updated).toMatchObject({ changed: true, revision: 3, jobId: 'motion-2' });
    expect(calls.filter((c) => c.command === 'nle_motion_render')[1].args.request).toMatchObject({
      params: { title: 'Hi', subtitle: 'There' }, baseAssetRevision: 0,
    });
    expect(session.doc.assets[created.assetId]).toMatchObject({ revision: 1, motion: { renderHash: 'h2' } });
    fail = true;
    expect(await call('motion.updateParams', { assetId: created.assetId, params: { title: 'x'.repeat(900) }, expectedRevision: 3 })).toEqual({
      ok: false, error: { code: 'COMMAND_REJECTED', message: 'MOTION_INVALID_PARAMS: title is too long' },
    });
    expect(session.revision).toBe(3);
  });
});

describe('editor agent Reels methods', () => {
  function reelsProgram() {
    let revision = -1;
    let exported = 0;
    return (command: string, args: any) => {
      if (command === 'nle_probe_asset') return { ...probe, path: args.path, durationUs: 6_000_000 };
      if (command === 'nle_reels_create') return `${args.parentPath}/${args.project.name}.vexlo`;
      if (command === 'reels_update_mount') return 'owner-7';
      if (command === 'reels_update_changed') {
        if (args.generation <= revision) throw 'REELS_UPDATE_STALE_GENERATION';
        revision = args.generation;
        return null;
      }
      if (command === 'nle_start_export') return { jobId: `export-${++exported}`, phase: 'queued' };
      if (command === 'nle_generate_captions') return { jobId: `captions-${args.assetPath}`, phase: 'queued' };
      if (command === 'nle_store_reels_captions')
        return { path: `${args.projectPath}/media/owned/reels-captions-1.json`, cueCount: args.data.cues.length, durationUs: args.data.cues.at(-1).endUs };
      if (command === 'nle_sync_audio') {
        const other = args.request.others[0].clipId;
        return { jobId: 'sync-1', phase: 'completed', audioSync: { referenceClipId: args.request.reference.clipId, results: [{ clipId: other, ok: true, lagUs: 1_500_000 }] } };
      }
      if (command === 'nle_get_job')
        return { jobId: args.jobId, phase: 'completed', outputPath: null, resourceUrl: `vexlo-media://captions/${args.jobId}` };
      return null;
    };
  }

  it('creates a project from admitted files, cuts moments, saves each revision and exports them', async () => {
    const { call, calls } = await setup('reels', reelsProgram());
    expect(await call('reels.state', {})).toEqual({ ok: false, error: { code: 'UNAVAILABLE', message: 'No Reels project is open' } });
    const files = ['/m/one.mp4', '/m/two.mp4'];
    const base = { name: 'Demo', parentPath: '/work', paths: files };
    expect(ok(await call('reels.createPreflight', { ...base, canvas: { width: 720, height: 1280 }, fps: 25 }))).toEqual({ ready: true });
    const refusals: [Record<string, unknown>, string, string][] = [
      [{ canvas: { width: 721 } }, 'INVALID_REQUEST', 'canvas width and height must be even integers in 16…7680'],
      [{ fps: 0 }, 'INVALID_REQUEST', 'fps must be an integer in 1…120'],
      [{ arrangement: 'grid' }, 'INVALID_REQUEST', 'arrangement must be "sequence"'],
      [{ syncByAudio: 'yes' }, 'INVALID_REQUEST', 'syncByAudio must be a boolean'],
    ];
    for (const [extra, code, message] of refusals)
      expect(await call('reels.createPreflight', { ...base, ...extra })).toEqual({ ok: false, error: { code, message } });

    const created = ok(await call('reels.create', {
      ...base, paths: files, requestedPaths: files, resources: files.map((path) => ({ path, resourceUrl: `vexlo-media://${path}` })),
      canvas: { width: 720, height: 1280 }, fps: 25, operationId: 'make-1',
    }));
    expect(created).toMatchObject({ name: 'Demo', projectPath: '/work/Demo.vexlo', revision: 0, working: { durationUs: 12_000_000, assetCount: 2 }, moments: [] });
    const project = calls.find((c) => c.command === 'nle_reels_create')!.args.project;
    expect(project).toMatchObject({ format: 'vexlo-reels-project', version: 1, fpsMode: 'manual', activeTimeline: { kind: 'working' }, transcripts: {} });
    expect(project.working.sequences['sequence-1']).toMatchObject({ width: 720, height: 1280, frameRate: { numerator: 25, denominator: 1 } });
    expect(calls.find((c) => c.command === 'reels_update_mount')!.args).toMatchObject({ projectPath: '/work/Demo.vexlo', generation: 0 });
    // The preflight of a repeat finds the first result.
    expect(ok(await call('reels.createPreflight', { ...base, operationId: 'make-1' }))).toEqual({ replayed: created });

    expect(await call('reels.execute', { expectedRevision: 3, actions: [{ type: 'activate', momentId: null }] })).toMatchObject({
      error: { code: 'REVISION_CONFLICT' },
    });
    expect(await call('reels.execute', { expectedRevision: 0, actions: [{ type: 'createMoment', name: 'x', startUs: 5, endUs: 13_000_000 }] }))
      .toMatchObject({ error: { code: 'INVALID_RANGE' } });
    const cut = ok(await call('reels.execute', {
      expectedRevision: 0,
      actions: [
        { type: 'createMoment', name: 'Hook: a/b', startUs: 5_000_000, endUs: 7_000_000 },
        { type: 'createMoment', name: 'Hook: a/b', startUs: 0, endUs: 1_000_000 },
      ],
    }));
    expect(cut.revision).toBe(1);
    expect(cut.created).toHaveLength(2);
    expect(cut.moments.map((m: any) => m.durationUs)).toEqual([2_000_000, 1_000_000]);
    const saved = calls.filter((c) => c.command === 'nle_reels_save').at(-1)!.args;
    expect(saved.projectPath).toBe('/work/Demo.vexlo');
    const first = saved.project.moments[0].document;
    expect(Object.keys(first.assets)).toHaveLength(2);
    expect(first.id).not.toBe(saved.project.working.id);
    expect(ok(await call('editor.state', {})).reels).toMatchObject({ revision: 1, moments: [{ name: 'Hook: a/b' }, { name: 'Hook: a/b' }] });

    const exported = ok(await call('reels.exportMoments', { directory: '/out/' }));
    expect(exported.exports.map((e: any) => [e.outputPath, e.jobId, e.phase])).toEqual([
      ['/out/Hook_ a_b.mp4', 'export-1', 'completed'],
      ['/out/Hook_ a_b (2).mp4', 'export-2', 'completed'],
    ]);
    const request = calls.find((c) => c.command === 'nle_start_export')!.args.request;
    expect(request).toMatchObject({ outputWidth: 720, outputHeight: 1280, document: { id: first.id } });
    expect(await call('reels.exportMoments', { directory: '/out', momentIds: ['nope'] })).toMatchObject({ error: { code: 'NOT_FOUND' } });
    expect(ok(await call('reels.jobStatus', { jobId: 'export-1' }))).toMatchObject({ phase: 'completed' });
  });

  afterEach(() => vi.unstubAllGlobals());

  it('transcribes the sources, reads, searches and rewrites the words, and finds fillers and false starts', async () => {
    const words = ['So', 'um', 'I', 'think', 'I', 'think', 'this', 'works.', 'it', 'does'];
    const heard = (url: string) => ({
      cues: [],
      reelsTranscript: {
        language: 'en', version: 1, timing: 'whisper-token',
        provenance: { sourceStartUs: 0, sourceDurationUs: 6_000_000 },
        tokens: words.map((w, i) => ({ id: `0:${url.length}-${i}`, text: ` ${w}`, startUs: i * 500_000, endUs: i * 500_000 + 400_000, language: null })),
      },
    });
    vi.stubGlobal('fetch', async (url: string) => ({ ok: true, status: 200, json: async () => heard(url) }));
    const { call, calls } = await setup('reels', reelsProgram());
    expect(await call('transcript.fillers', {})).toMatchObject({ error: { code: 'UNAVAILABLE' } });
    const files = ['/m/one.mp4'];
    ok(await call('reels.create', { name: 'Talk', parentPath: '/work', paths: files, requestedPaths: files, resources: [{ path: files[0], resourceUrl: 'u' }] }));
    expect(await call('reels.transcribe', { modelId: 'base', language: 'de' })).toMatchObject({ error: { code: 'INVALID_REQUEST' } });
    const done = ok(await call('reels.transcribe', { modelId: 'base', language: 'en' }));
    expect(done).toMatchObject({ revision: 1, transcripts: [{ language: 'en', tokenCount: 10 }] });
    const assetId = done.transcripts[0].assetId;
    expect(calls.find((c) => c.command === 'nle_generate_captions')!.args).toMatchObject({
      projectPath: '/work/Talk.vexlo', assetPath: '/m/one.mp4', modelId: 'base', language: 'en', durationUs: 6_000_000, sourceStartUs: 0,
    });
    const saved = calls.filter((c) => c.command === 'nle_reels_save').at(-1)!.args.project.transcripts[assetId];
    expect(saved).toMatchObject({ assetId, version: 1, language: 'en', revision: 0, coverage: [{ startUs: 0, endUs: 6_000_000 }] });
    expect(saved.tokens[1]).toMatchObject({ text: ' um', originalText: ' um', precision: 'word', language: 'en', startUs: 500_000 });

    expect(ok(await call('transcript.fillers', {}))).toMatchObject({ total: 1, fillers: [{ text: ' um', startUs: 500_000, endUs: 900_000 }] });
    expect(ok(await call('transcript.falseStarts', {}))).toMatchObject({
      total: 1, falseStarts: [{ text: 'I think', startUs: 1_000_000, endUs: 2_000_000 }],
    });
    expect(ok(await call('reels.transcript.read', { assetId, limit: 3 }))).toMatchObject({ total: 10, nextOffset: 3, tokens: [{ text: ' So' }, {}, {}] });
    expect(ok(await call('reels.transcript.search', { query: 'THINK' })).total).toBe(2);
    expect(ok(await call('reels.transcript.replace', { expectedRevision: 1, find: 'works', replace: 'worked' }))).toEqual({ revision: 2, replaced: 1 });
    expect(await call('reels.transcript.case', { expectedRevision: 1, mode: 'upper' })).toMatchObject({ error: { code: 'REVISION_CONFLICT' } });
    ok(await call('reels.transcript.case', { expectedRevision: 2, mode: 'sentence' }));
    const texts = ok(await call('reels.transcript.read', { assetId })).tokens.map((k: any) => k.text.trim());
    expect(texts).toEqual(['So', 'um', 'i', 'think', 'i', 'think', 'this', 'worked.', 'It', 'does']);
    expect(await call('reels.transcript.read', { assetId: 'nope' })).toMatchObject({ error: { code: 'NOT_FOUND' } });

    // Captions: cues of up to three words on the timeline, stored by the program.
    expect(await call('reels.captions.style', { expectedRevision: 3, style: { position: 'top' } })).toMatchObject({ error: { code: 'UNAVAILABLE' } });
    const captions = ok(await call('reels.captions.create', { expectedRevision: 3, maxWords: 3 }));
    expect(captions).toMatchObject({ revision: 4, path: '/work/Talk.vexlo/media/owned/reels-captions-1.json' });
    const cues = calls.find((c) => c.command === 'nle_store_reels_captions')!.args.data.cues;
    expect(cues.map((c: any) => [c.text, c.startUs, c.endUs])).toEqual([
      ['So um i', 0, 1_400_000], ['think i think', 1_500_000, 2_900_000], ['this worked.', 3_000_000, 3_900_000], ['It does', 4_000_000, 4_900_000],
    ]);
    expect(await call('reels.captions.style', { expectedRevision: 4, style: { color: 'red' } })).toMatchObject({ error: { code: 'INVALID_REQUEST' } });
    expect(ok(await call('reels.captions.style', { expectedRevision: 4, style: { position: 'top', uppercase: true } })).style).toEqual({
      position: 'top', fontSize: 64, color: '#ffffff', uppercase: true,
    });
    const suggested = ok(await call('reels.captions.suggestFeatures', { limit: 2 })).suggestions;
    expect(suggested.map((x: any) => x.text)).toEqual(['worked.', 'think']);
    const featured = ok(await call('reels.captions.featureWord', { expectedRevision: 5, tokenId: suggested[0].tokenId, featured: true }));
    expect(featured).toEqual({ revision: 6, featured: [{ assetId, tokenId: suggested[0].tokenId }] });
    expect(ok(await call('reels.captions.suggestFeatures', { limit: 1 })).suggestions[0].text).toBe('think');
    expect(await call('reels.captions.featureWord', { expectedRevision: 6, tokenId: 'nope', featured: true })).toMatchObject({ error: { code: 'NOT_FOUND' } });

    // Pauses between the words: the 0.1 s gaps count only when the least
    // pause asked for is that short, and the padding stays on either side.
    expect(ok(await call('reels.pauses.find', {})).total).toBe(0);
    const found = ok(await call('reels.pauses.find', { minimumPauseUs: 100_000, paddingUs: 0 }));
    expect(found.total).toBe(9);
    expect(await call('reels.pauses.remove', { expectedRevision: 5, minimumPauseUs: 100_000 })).toMatchObject({ error: { code: 'REVISION_CONFLICT' } });
    const removed = ok(await call('reels.pauses.remove', { expectedRevision: 6, minimumPauseUs: 100_000, paddingUs: 20_000 }));
    expect(removed).toEqual({ revision: 7, removed: 9, removedUs: 9 * 60_000 });
    expect(ok(await call('reels.state', {})).working.durationUs).toBe(6_000_000 - 9 * 60_000);
  });

  it('stacks the files of a new project and lines them up by their sound', async () => {
    const { call, calls } = await setup('reels', reelsProgram());
    const files = ['/m/cam.mp4', '/m/mic.mp4'];
    const base = { name: 'Two', parentPath: '/work', paths: files, syncByAudio: true };
    expect(await call('reels.createPreflight', { ...base, arrangement: 'sequence' })).toMatchObject({ error: { code: 'INVALID_REQUEST' } });
    expect(await call('reels.createPreflight', { ...base, paths: ['/m/cam.mp4'] })).toMatchObject({
      error: { message: 'syncByAudio needs two files or more' },
    });
    const created = ok(await call('reels.create', { ...base, requestedPaths: files, resources: files.map((path) => ({ path, resourceUrl: 'u' })) }));
    expect(created).toMatchObject({ revision: 1, sync: { jobId: 'sync-1', results: [{ ok: true, lagUs: 1_500_000, aligned: true }] } });
    const request = calls.find((c) => c.command === 'nle_sync_audio')!.args.request;
    expect(request.projectPath).toBe('/work/Two.vexlo');
    expect([request.reference.assetPath, request.others[0].assetPath]).toEqual(files);
    // The later recording starts at zero, the first 1.5 s after it.
    const working = calls.filter((c) => c.command === 'nle_reels_save').at(-1)!.args.project.working;
    const starts = Object.fromEntries(
      working.sequences['sequence-1'].trackIds.flatMap((id: string) => working.tracks[id].clips.map((c: any) => [working.assets[c.assetId].location.path + ':' + id, c.timelineStartUs])),
    );
    expect(starts).toEqual({
      '/m/cam.mp4:video-track-1': 1_500_000, '/m/cam.mp4:audio-track-1': 1_500_000, '/m/mic.mp4:video-track-2': 0, '/m/mic.mp4:audio-track-2': 0,
    });
  });

  it('frames the picture tracks of the active timeline and keeps named layouts', async () => {
    const { call, calls } = await setup('reels', reelsProgram());
    const files = ['/m/one.mp4'];
    ok(await call('reels.create', { name: 'Framed', parentPath: '/work', paths: files, requestedPaths: files, resources: [{ path: files[0], resourceUrl: 'u' }] }));
    const scene = ok(await call('reels.scene.read', {}));
    expect(scene).toMatchObject({ revision: 0, timeline: { kind: 'working' }, tracks: [{ trackId: 'video-track-1', clipCount: 1, opacity: 1 }] });
    expect(await call('reels.scene.apply', { expectedRevision: 0, tracks: [{ trackId: 'video-track-1', transform: { skew: 1 } }] })).toMatchObject({
      error: { code: 'INVALID_REQUEST' },
    });
    expect(await call('reels.scene.apply', { expectedRevision: 0, tracks: [{ trackId: 'audio-track-1', opacity: 0.5 }] })).toMatchObject({
      error: { code: 'NOT_FOUND' },
    });
    const framed = ok(await call('reels.scene.apply', {
      expectedRevision: 0, tracks: [{ trackId: 'video-track-1', transform: { scaleX: 3, scaleY: 3, positionX: -200 }, crop: { left: 0.25 } }],
    }));
    expect(framed.tracks[0]).toMatchObject({ transform: { scaleX: 3, scaleY: 3, positionX: -200, rotation: 0 }, crop: { left: 0.25, top: 0 } });
    const saved = ok(await call('reels.scene.saveLayout', { expectedRevision: 1, name: 'Close up' }));
    expect(saved.revision).toBe(2);
    expect(calls.filter((c) => c.command === 'nle_reels_save').at(-1)!.args.project.sceneLayouts).toEqual([
      expect.objectContaining({ id: saved.layoutId, name: 'Close up' }),
    ]);
    ok(await call('reels.scene.apply', { expectedRevision: 2, tracks: [{ trackId: 'video-track-1', transform: { scaleX: 1, scaleY: 1, positionX: 0 }, crop: { left: 0 } }] }));
    const back = ok(await call('reels.scene.apply', { expectedRevision: 3, layoutId: saved.layoutId }));
    expect(back.tracks[0]).toMatchObject({ transform: { scaleX: 3, positionX: -200 }, crop: { left: 0.25 } });
    expect(ok(await call('reels.scene.layouts', {}))).toEqual({ layouts: [{ id: saved.layoutId, name: 'Close up', trackCount: 1 }] });
    expect(ok(await call('reels.scene.deleteLayout', { expectedRevision: 4, layoutId: saved.layoutId }))).toEqual({ revision: 5 });
    expect(await call('reels.scene.deleteLayout', { expectedRevision: 5, layoutId: saved.layoutId })).toMatchObject({ error: { code: 'NOT_FOUND' } });
  });

  it('answers Reels methods only in Reels mode', async () => {
    const { call } = await setup('montage', reelsProgram());
    expect(await call('reels.exportMoments', { directory: '/out' })).toEqual({
      ok: false, error: { code: 'UNSUPPORTED_MODE', message: 'This method is available only in Reels mode' },
    });
  });
});

describe("the agent's tracking.track", () => {
  it("hands a clip of the montage to the page's tracker and tells the program's refusal as its own text", async () => {
    const { call, host, session } = await setup();
    const clipId = sequenceTracks(session.doc).flatMap((t) => t.clips)[0].id;
    const asked: Record<string, unknown>[] = [];
    host.track = async (p) => {
      asked.push(p);
      if (p.tracker === 'face') throw 'TRACKING_MODEL_MISSING: face_landmarker';
      return { assetId: 'a', kind: 'objects', tracker: 'point', modelId: null, frameCount: 3 };
    };
    expect(await call('tracking.track', { clipId, x: 4, y: 5 })).toEqual({
      ok: true, result: { assetId: 'a', kind: 'objects', tracker: 'point', modelId: null, frameCount: 3 },
    });
    expect(asked[0]).toEqual({ clipId, x: 4, y: 5 });
    expect(await call('tracking.track', { clipId, tracker: 'face' })).toEqual({
      ok: false, error: { code: 'UNAVAILABLE', message: 'TRACKING_MODEL_MISSING: face_landmarker' },
    });
    expect(await call('tracking.track', { clipId, speed: 1 })).toMatchObject({ error: { message: 'Unknown parameter: speed' } });
  });
  it("exports through the program's compositor with the captions the page paints, at a raster it is given", async () => {
    const { call, calls, host } = await setup('montage', (command) => (command === 'nle_start_export' ? { jobId: 'e', phase: 'queued' } : null));
    const painted: { width: number; height: number }[] = [];
    host.captionRasters = async (_doc, size) => (painted.push(size), [{ clipId: 'c', png: 'x' }]);
    const asked = async (params: Record<string, unknown>) => {
      expect(await call('export.start', { outputPath: '/out/a.mp4', overwrite: true, ...params })).toMatchObject({ ok: true });
      return calls.filter((c) => c.command === 'nle_start_export').at(-1)!.args.request;
    };
    expect(await asked({ pipeline: 'vaderaziz', resolution: 444, width: 788, quality: 'quality' })).toMatchObject({
      pipeline: 'vaderaziz', hardwarePreference: true, outputWidth: 788, outputHeight: 444, captionRasters: [{ clipId: 'c', png: 'x' }],
    });
    expect(painted).toEqual([{ width: 788, height: 444 }]);
    // Without a width the raster follows the sequence's shape; the
    // Compatible route draws the captions itself and is handed none.
    expect(await asked({ pipeline: 'vaderaziz', resolution: 444 })).toMatchObject({ outputWidth: 790, outputHeight: 444 });
    expect(await asked({ resolution: 720, width: 1000 })).toMatchObject({
      pipeline: 'compatible', outputWidth: 1000, outputHeight: 720, captionRasters: null,
    });
    expect(painted).toHaveLength(2);
  });
  it('exports at the frame rate it is given, the sequence\'s without one, and refuses a rate no export is made at', async () => {
    const { call, calls } = await setup('montage', (command) => (command === 'nle_start_export' ? { jobId: 'e', phase: 'queued' } : null));
    const started = () => calls.filter((c) => c.command === 'nle_start_export');
    const cases: [Record<string, unknown>, number][] = [
      [{}, 30],
      [{ fps: 20 }, 20],
      [{ fps: 24, format: 'gif', outputPath: '/out/a.gif' }, 24],
      [{ format: 'gif', outputPath: '/out/a.gif' }, 15],
      [{ fps: 12, pipeline: 'vaderaziz', resolution: 720 }, 12],
    ];
    for (const [params, fps] of cases) {
      expect(await call('export.start', { outputPath: '/out/a.mp4', overwrite: true, ...params })).toMatchObject({ ok: true });
      expect(started().at(-1)!.args.request.outputFps, JSON.stringify(params)).toBe(fps);
    }
    for (const fps of [0, 121, 29.97, '20', null]) {
      for (const method of ['export.preflight', 'export.start'])
        expect(await call(method, { outputPath: '/out/a.mp4', overwrite: true, fps })).toEqual({
          ok: false, error: { code: 'INVALID_REQUEST', message: 'fps must be an integer in 1…120' },
        });
    }
    expect(started()).toHaveLength(cases.length);
  });
});
