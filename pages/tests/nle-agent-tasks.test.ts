// The editor's task list of an agent's work: a call is an operation under
// way until it ends with its outcome, a job it started is the editor's
// active job until the agent reads it finished, turning the bridge off
// clears the agent's plan; and the assets list names a motion asset's
// template, version, parameters, duration and size.
import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { AgentInterface, type AgentHost } from '../src/nle/agent/agent';
import { addAsset, appendAsset, blankDocument, type NleDocument, type Probe } from '../src/nle/document/document';
import { EditSession } from '../src/nle/document/session';
import { seeded } from './nle-fixtures';

const probe: Probe = {
  path: '/home/a/media/rec.mp4', byteLength: 1000, modifiedTimeMs: 5, partialSha256: 'ab', offline: false, kind: 'video',
  durationUs: 10_000_000, width: 1920, height: 1080, frameRate: { numerator: 30, denominator: 1 }, codec: 'h264',
  variableFrameRate: false, audioChannels: 2, sampleRate: 48000,
};

function document(): NleDocument {
  const random = seeded(3);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe, random);
  const withMotion = addAsset(appendAsset(added.doc, added.assetId, random), { ...probe, path: '/p.vexlo/media/owned/motion-1.mov', audioChannels: null }, random, 'motion-1');
  withMotion.doc.assets['motion-1'].motion = { templateId: 'title-card', templateVersion: 2, params: { title: 'Hi' }, durationUs: 3_000_000, width: 1920, height: 1080, renderHash: 'h1' };
  return withMotion.doc;
}

async function setup(jobPhases: string[]) {
  let reads = 0;
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  const invoke = fakeInvoke(async (command, args) => {
    if (command === 'nle_update_mount') return '1';
    if (command === 'agent_bridge_ready') return { enabled: true };
    if (command === 'nle_get_job') return { jobId: args.jobId, kind: 'export', phase: jobPhases[Math.min(reads++, jobPhases.length - 1)] };
    if (command === 'nle_get_caption_models') return held.then(() => []);
    if (command === 'nle_cancel_job') return { jobId: args.jobId, phase: 'cancelled' };
    return null;
  });
  const session = await EditSession.mount(invoke, document(), '/p.vexlo');
  const host: AgentHost = {
    session: () => session, mode: () => 'montage', describe: () => ({ page: 'nle' }),
    playheadUs: () => 0, seek: () => undefined, playing: () => false, setPlaying: () => undefined,
    selection: () => [], select: () => undefined, admit: async () => [],
  };
  const agent = new AgentInterface(host, invoke, 0);
  await agent.attach();
  const call = (method: string, params: Record<string, unknown>) => agent.handle({ requestId: 'r', method, params });
  return { agent, call, release };
}

const states = (agent: AgentInterface) => agent.tasks.tasks().map((t) => [t.method, t.state, t.code]);

describe('the agent task list', () => {
  it('records a call as under way and closes it with its outcome', async () => {
    const { agent, call, release } = await setup(['running']);
    const pending = call('captions.models', {});
    expect(states(agent)).toEqual([['captions.models', 'running', null]]);
    release();
    await pending;
    await call('editor.readTimeline', { limit: 0 });
    await call('no.such.method', {});
    // An unknown method is answered, not recorded.
    expect(states(agent)).toEqual([
      ['captions.models', 'done', null],
      ['editor.readTimeline', 'failed', 'INVALID_REQUEST'],
    ]);
  });

  it('fills the active job while the job the agent reads runs, and empties it once it ends', async () => {
    const { agent, call } = await setup(['running', 'running', 'completed']);
    const active = async () => ((await call('editor.state', {})) as { result: { activeJob: unknown } }).result.activeJob;
    expect(await active()).toBeNull();
    await call('jobs.get', { jobId: 'export-1' });
    expect(await active()).toEqual({ jobId: 'export-1', method: 'jobs.get' });
    await call('jobs.get', { jobId: 'export-1' });
    expect(await active()).toEqual({ jobId: 'export-1', method: 'jobs.get' });
    await call('jobs.get', { jobId: 'export-1' });
    expect(await active()).toBeNull();
    await call('jobs.get', { jobId: 'export-2' });
    await call('jobs.cancel', { jobId: 'export-2' });
    expect(await active()).toBeNull();
  });

  it('clears the agent plan when the bridge is turned off', async () => {
    const { agent, call } = await setup(['running']);
    await call('jobs.get', { jobId: 'export-1' });
    await call('editor.state', {});
    let told = 0;
    agent.tasks.watch(() => told++);
    await agent.bridgeState(false);
    expect([agent.tasks.tasks().length, agent.tasks.activeJob(), told]).toEqual([0, null, 1]);
  });

  it('lists a motion asset with its template, version, parameters, duration and size, and files by their names', async () => {
    const { call } = await setup(['running']);
    const listed = ((await call('editor.listAssets', {})) as { result: Record<string, unknown>[] }).result;
    const motion = listed.find((a) => a.id === 'motion-1')!;
    expect(motion.motion).toEqual({ templateId: 'title-card', templateVersion: 2, params: { title: 'Hi' }, durationUs: 3_000_000, width: 1920, height: 1080 });
    expect(motion.fileName).toBe('motion-1.mov');
    const recording = listed.find((a) => a.id !== 'motion-1')!;
    expect([recording.fileName, 'motion' in recording]).toEqual(['rec.mp4', false]);
  });
});
