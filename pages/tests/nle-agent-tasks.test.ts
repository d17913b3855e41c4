import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { probe, seeded } from './nle-fixtures';
import { AgentInterface, withMotionAsset, type AgentHost } from '../src/nle/agent/agent';
import { TASKS_KEPT } from '../src/nle/agent/agent-tasks';
import { taskLine, toggleWords } from '../src/nle/agent/agent-tasks-view';
import { addAsset, appendAsset, blankDocument, type NleDocument, type Probe } from '../src/nle/document/document';
import { EditSession } from '../src/nle/document/session';
import type { Language } from '../src/nle/texts';

const recording: Probe = probe({ path: '/media/rec.mp4' });

function withRecording(): NleDocument {
  const random = seeded();
  const added = addAsset(blankDocument('Test', random, new Date(0)), recording, random);
  return appendAsset(added.doc, added.assetId, random);
}

// A call the program holds open until the case lets it go.
function held() {
  let release!: (value: unknown) => void;
  const promise = new Promise((resolve) => (release = resolve));
  return { promise, release };
}

async function setup(answer: (command: string, args: any) => unknown = () => null, mode: 'montage' | 'reels' = 'montage', doc = withRecording()) {
  const sent: any[] = [];
  const invoke = async (command: string, args: Record<string, unknown>) => {
    if (command === 'nle_update_mount') return '1';
    if (command === 'agent_bridge_ready') return { enabled: true };
    if (command === 'agent_bridge_reply') sent.push(args);
    return answer(command, args);
  };
  const session = await EditSession.mount(fakeInvoke(invoke), doc, '/p.vexlo');
  const host: AgentHost = {
    session: () => session, mode: () => mode, describe: () => ({ page: 'nle' }),
    playheadUs: () => 0, seek: () => undefined, playing: () => false, setPlaying: () => undefined,
    selection: () => [], select: () => undefined, admit: async () => [],
  };
  const agent = new AgentInterface(host, fakeInvoke(invoke), 0);
  const call = (method: string, params: Record<string, unknown>) => agent.handle({ requestId: 'r', method, params });
  const entries = () => agent.tasks.entries().map((t) => ({ method: t.method, state: t.state, code: t.code, jobId: t.job?.jobId ?? null, moment: t.moment }));
  const state = async () => ((await call('editor.state', {})) as { ok: true; result: any }).result;
  return { agent, session, call, entries, state, sent };
}

describe('the editor task list of an agent’s work', () => {
  it('records each call as under way, closes it with its outcome and follows the job it started', async () => {
    const exportCall = held();
    const { agent, entries, state, sent } = await setup((command) => (command === 'nle_start_export' ? exportCall.promise : null));
    await agent.attach();
    // Through the bridge's event, as the page hears it.
    const pending = agent.receive({ requestId: 'q1', method: 'export.start', params: { outputPath: '/out/film.mp4', overwrite: true } });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(entries()).toEqual([{ method: 'export.start', state: 'running', code: null, jobId: null, moment: null }]);
    exportCall.release({ jobId: 'export-1', kind: 'export', phase: 'queued', completed: 0, total: 300 });
    await pending;
    expect(sent).toEqual([{ requestId: 'q1', response: { ok: true, result: expect.objectContaining({ jobId: 'export-1' }) } }]);
    expect(entries()[0]).toEqual({ method: 'export.start', state: 'done', code: null, jobId: 'export-1', moment: null });

    // editor.state names the job while it runs, and no longer once it ended.
    const running = await state();
    expect(running.activeJob).toEqual({ jobId: 'export-1', kind: 'export', phase: 'queued', completed: 0, total: 300, method: 'export.start' });
    agent.tasks.progress({ jobId: 'export-1', kind: 'export', phase: 'running', completed: 150, total: 300 });
    expect((await state()).activeJob).toMatchObject({ jobId: 'export-1', phase: 'running', completed: 150 });
    agent.tasks.progress({ jobId: 'export-1', kind: 'export', phase: 'completed', completed: 300, total: 300 });
    expect((await state()).activeJob).toBeNull();
    // The editor.state calls were the agent's too: asked again at once, one
    // entry that counts them, as a person reads it.
    expect(entries().map((e) => e.method)).toEqual(['export.start', 'editor.state']);
    expect(taskLine(agent.tasks.entries()[1], 'en').what).toBe('Looks at the editor ×3');
    await agent.receive({ requestId: 'q2', method: 'jobs.get', params: { jobId: 'export-1' } });
    await agent.receive({ requestId: 'q3', method: 'jobs.get', params: { jobId: 'export-2' } });
    expect(entries().map((e) => e.method)).toEqual(['export.start', 'editor.state', 'jobs.get', 'jobs.get']);
  });

  it('closes a refused call with its code, and leaves out a name that is no method', async () => {
    const { call, entries } = await setup();
    expect(await call('editor.splitAt', { atUs: 2_000_000, expectedRevision: 9 })).toMatchObject({ error: { code: 'REVISION_CONFLICT' } });
    expect(await call('editor.splitAt', { atUs: 2_000_000, expectedRevision: 0, extra: 1 })).toMatchObject({ error: { code: 'INVALID_REQUEST' } });
    expect(await call('editor.nothing', {})).toMatchObject({ error: { code: 'UNKNOWN_METHOD' } });
    expect(await call('editor.splitAt', { atUs: 2_000_000, expectedRevision: 0 })).toEqual({ ok: true, result: { changed: true, revision: 1 } });
    expect(entries()).toEqual([
      { method: 'editor.splitAt', state: 'failed', code: 'REVISION_CONFLICT', jobId: null, moment: null },
      { method: 'editor.splitAt', state: 'failed', code: 'INVALID_REQUEST', jobId: null, moment: null },
      { method: 'editor.splitAt', state: 'done', code: null, jobId: null, moment: null },
    ]);
  });

  it('shows the job a call waits for while it waits', async () => {
    const job = held();
    const { call, entries, state } = await setup((command, args) => {
      if (command === 'nle_motion_list_templates')
        return [{ id: 'title-card', name: { en: 'Title card' }, defaultDurationMs: 3000, sizes: [{ width: 1920, height: 1080 }] }];
      if (command === 'nle_motion_render') return { jobId: 'motion-1', kind: 'motion-render', phase: 'running', completed: 2, total: 90 };
      if (command !== 'nle_get_job') return null;
      const path = '/p.vexlo/media/owned/motion-1.mov';
      return job.promise.then(() => ({
        jobId: args.jobId, kind: 'motion-render', phase: 'completed', completed: 90, total: 90, outputPath: path,
        motion: { assetId: 'x', renderHash: 'h1', deterministic: true, probe: { ...recording, path, durationUs: 3_000_000, audioChannels: null } },
      }));
    });
    const pending = call('motion.create', { templateId: 'title-card', expectedRevision: 0 });
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(entries()[0]).toMatchObject({ method: 'motion.create', state: 'running', jobId: 'motion-1' });
    expect((await state()).activeJob).toEqual({ jobId: 'motion-1', kind: 'motion-render', phase: 'running', completed: 2, total: 90, method: 'motion.create' });
    job.release(null);
    expect(await pending).toMatchObject({ ok: true, result: { jobId: 'motion-1' } });
    expect(entries()[0]).toMatchObject({ state: 'done', jobId: 'motion-1' });
    expect((await state()).activeJob).toBeNull();
  });

  it('names the Reels moment open when the call came', async () => {
    const { agent, call, entries } = await setup((command, args) => (command === 'nle_get_job' ? { jobId: args.jobId, phase: 'running' } : null), 'reels');
    const project = { activeTimeline: { kind: 'moment', momentId: 'm2' }, moments: [{ id: 'm1', name: 'Hook' }, { id: 'm2', name: 'Outro' }] };
    await agent.setReels({ projectPath: '/r.vexlo', ownerId: 'o', project: project as any });
    await call('reels.jobStatus', { jobId: 'captions-1' });
    project.activeTimeline = { kind: 'working' } as any;
    await call('reels.jobStatus', { jobId: 'captions-1' });
    expect(entries()).toEqual([
      { method: 'reels.jobStatus', state: 'done', code: null, jobId: 'captions-1', moment: 'Outro' },
      { method: 'reels.jobStatus', state: 'done', code: null, jobId: 'captions-1', moment: null },
    ]);
  });

  it('clears the agent’s plan when the bridge is turned off, a call still under way included', async () => {
    const exportCall = held();
    const { agent, call, entries, state } = await setup((command) => (command === 'nle_start_export' ? exportCall.promise : null));
    await call('editor.readTimeline', {});
    const pending = call('export.start', { outputPath: '/out/a.mp4', overwrite: true });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(entries().map((e) => e.state)).toEqual(['done', 'running']);
    await agent.bridgeState(false);
    expect(entries()).toEqual([]);
    exportCall.release({ jobId: 'export-2', phase: 'running' });
    await pending;
    expect(entries()).toEqual([]);
    // Turned on again: the list starts anew.
    await agent.bridgeState(true);
    expect((await state()).activeJob).toBeNull();
    expect(entries().map((e) => e.method)).toEqual(['editor.state']);
  });

  it('keeps the newest entries', async () => {
    const { agent, call, entries } = await setup();
    for (let i = 0; i < TASKS_KEPT + 10; i++) await call('editor.readTimeline', { offset: i });
    expect(entries()).toHaveLength(TASKS_KEPT);
    expect(agent.tasks.entries()[0].key).toBe('{"offset":10}');
  });
});

describe('editor.listAssets', () => {
  it('gives a motion asset its template, version, values, length and size', async () => {
    const render = { jobId: 'm', renderHash: 'h', probe: { ...recording, path: '/p.vexlo/media/owned/m.mov', durationUs: 3_000_000, audioChannels: null } };
    const spec = { templateId: 'title-card', params: { title: 'Hi' }, durationUs: 3_000_000, width: 1280, height: 720 };
    let doc = withMotionAsset(withRecording(), 'motion-1', spec, render as any, 'Title card');
    doc = withMotionAsset(doc, 'motion-1', { ...spec, params: { title: 'Hello' } }, render as any);
    const { call } = await setup(() => null, 'montage', doc);
    const listed = ((await call('editor.listAssets', {})) as { ok: true; result: any[] }).result;
    expect(listed.find((a) => a.id === 'motion-1')).toMatchObject({
      kind: 'video', name: 'Title card', fileName: 'm.mov', durationUs: 3_000_000, hasAudio: false, offline: false,
      motion: { templateId: 'title-card', version: 1, params: { title: 'Hello' }, durationUs: 3_000_000, width: 1280, height: 720 },
    });
    expect(listed.find((a) => a.id !== 'motion-1')).toMatchObject({ fileName: 'rec.mp4', hasAudio: true, motion: null });
  });
});

describe('the task list as a person reads it', () => {
  const words: [Language, string, string, string, string, string][] = [
    ['en', 'Splits clips', 'done', 'Not done: the project changed after the assistant last read it.', 'Moment “Outro” · the job is 50 % done', 'Assistant: Exports the video'],
    ['ru', 'Разрезает клипы', 'готово', 'Не выполнено: проект изменился после того, как помощник его прочитал.', 'Фрагмент «Outro» · задача выполнена на 50 %', 'Помощник: Экспортирует видео'],
    ['uk', 'Розрізає кліпи', 'готово', 'Не виконано: проєкт змінився після того, як помічник його прочитав.', 'Фрагмент «Outro» · завдання виконано на 50 %', 'Помічник: Експортує відео'],
  ];
  it.each(words)('says each entry in %s', async (language, split, done, conflict, more, toggle) => {
    const exportCall = held();
    const { agent, call } = await setup((command) => (command === 'nle_start_export' ? exportCall.promise : null));
    await call('editor.splitAt', { atUs: 2_000_000, expectedRevision: 0 });
    await call('editor.splitAt', { atUs: 3_000_000, expectedRevision: 0 });
    const [ok, refused] = agent.tasks.entries();
    expect(taskLine(ok, language)).toEqual({ what: split, outcome: done, more: '' });
    expect(taskLine(refused, language).outcome).toBe(conflict);
    const exported = call('export.start', { outputPath: '/out/b.mp4', overwrite: true });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(toggleWords(agent.tasks, language)).toBe(toggle);
    exportCall.release({ jobId: 'export-3', phase: 'running', completed: 5, total: 10 });
    await exported;
    // The job goes on after the call: the button still says what runs.
    expect(toggleWords(agent.tasks, language)).toBe(toggle);
    const last = agent.tasks.entries().at(-1)!;
    expect(taskLine({ ...last, moment: 'Outro' }, language).more).toBe(more);
    agent.tasks.progress({ jobId: 'export-3', phase: 'completed', completed: 10, total: 10 });
    expect(toggleWords(agent.tasks, language)).not.toBe(toggle);
  });
});
