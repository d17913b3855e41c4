// The editor's side of the agent bridge: a local agent's requests arrive as
// "vexlo:agent-request" events and are answered with `agent_bridge_reply`.
// Every method declares its parameters; edits name the revision they expect
// and go through the page's one editing interface (EditSession), and an
// operation id makes a repeated request return its first result.
import { errorText } from '../../shared/error-text';
import { agentPreparedNavigation } from '../document/leave-question';
import { AgentError } from './agent-errors';
import { reelsView, type Job, type OpenReels, type ReelsAgent } from './agent-reels';
import { canvasPainter, type CuePainter } from '../reels/reels-rasters';
import type { Invoke } from '../document/session';
import { checkParams, FINISHED } from './agent-params';
import { METHODS } from './agent-methods';
import type { AgentRequest, AgentReply, AgentHost, MethodAgent } from './agent-host';
import { isJob, jobOf } from '../jobs/job-reply';
import { AgentTasks, type AgentTask } from './agent-tasks';

export { AgentError };
export type { AgentHost, AgentReply, AgentRequest } from './agent-host';
export { AGENT_METHODS } from './agent-methods';
export { withMotionAsset, type MotionRender, type MotionSpec } from './agent-params';
export { AgentTasks, type AgentTask } from './agent-tasks';

export const RECEIPT_LIMIT = 8192;
const MESSAGE_LIMIT = 500;

// Local paths never leave the page: drive paths, network paths and absolute
// paths of two levels or more become "<path>"; the text is cut to 500.
export function cleanMessage(text: string): string {
  const cleaned = text
    .replace(/\b[A-Za-z]:[\\/][^\s"'<>|]*/g, '<path>')
    .replace(/\\\\[^\s"'<>|\\]+\\[^\s"'<>|]*/g, '<path>')
    .replace(/(^|[^\w.<])\/[^\s/"'<>|]+\/[^\s"'<>|]*/g, '$1<path>');
  return Array.from(cleaned).slice(0, MESSAGE_LIMIT).join('');
}

// The JSON text of a value with every object's keys sorted.
export function stableJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(stableJson).join(',')}]`;
  if (value && typeof value === 'object') {
    const obj = value as Record<string, unknown>;
    return `{${Object.keys(obj)
      .sort()
      .filter((k) => obj[k] !== undefined)
      .map((k) => `${JSON.stringify(k)}:${stableJson(obj[k])}`)
      .join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

// The bridge asks before moving the window to another page: every edit
// shown is written first.
const NAVIGATION = 'workspace.prepareNavigation';

interface Receipt {
  method: string;
  fingerprint: string;
  result: Promise<unknown>;
}

export class AgentInterface implements MethodAgent {
  private readonly receipts = new Map<string, Receipt>();
  private reels: OpenReels | null = null;
  private enabled = false;
  private described = '';
  // What the agent has asked of the editor, as the editor shows it.
  readonly tasks = new AgentTasks();

  constructor(
    readonly host: AgentHost,
    readonly invoke: Invoke,
    // How long to wait between two looks at a running job.
    private readonly pollMs = 250,
  ) {}

  // Follows a job the program runs until it has finished.
  async waitForJob<T extends Job>(started: T, progress?: (job: T) => void, task?: AgentTask): Promise<T> {
    let job = started;
    if (task) this.tasks.follow(task, job);
    while (!job || typeof job !== 'object' || !FINISHED.has(job.phase)) {
      if (!job || typeof job !== 'object' || typeof job.jobId !== 'string')
        throw new AgentError('INTERNAL', 'The program did not answer with a job');
      progress?.(job);
      await new Promise((resolve) => setTimeout(resolve, this.pollMs));
      const next = await this.invoke('nle_get_job', { jobId: started.jobId });
      if (!isJob(next)) throw new AgentError('INTERNAL', 'The program did not answer with a job');
      job = jobOf<T>(next);
      if (task) this.tasks.follow(task, job);
    }
    return job;
  }

  // The Reels project this page made for the agent.
  openReels(): OpenReels {
    if (!this.reels) throw new AgentError('UNAVAILABLE', 'No Reels project is open');
    return this.reels;
  }

  setReels(open: OpenReels): Promise<void> {
    this.reels = open;
    return Promise.resolve();
  }

  // The caption pictures of a moment's export are drawn as the page's own.
  readonly paintCue: CuePainter = canvasPainter;

  async readResource(url: string): Promise<unknown> {
    const response = await fetch(url);
    if (!response.ok) throw new AgentError('INTERNAL', `The program's file could not be read (${response.status})`);
    return response.json();
  }

  // Transcripts live in a Reels project; a montage has none to search.
  transcriptHolder(): ReelsAgent {
    if (this.host.mode() !== 'reels' || !this.reels) throw new AgentError('UNAVAILABLE', 'No transcript is open in the editor: open a Reels project');
    return this;
  }

  get attached(): boolean {
    return this.enabled;
  }

  // Announces the page; a failure counts as a bridge that is off.
  async attach(): Promise<void> {
    const info = stableJson(this.host.describe());
    try {
      const reply = (await this.invoke('agent_bridge_ready', { info: JSON.parse(info) })) as { enabled?: unknown };
      this.enabled = reply?.enabled === true;
      this.described = this.enabled ? info : '';
    } catch {
      this.enabled = false;
    }
  }

  async refresh(): Promise<void> {
    if (this.enabled && stableJson(this.host.describe()) !== this.described) await this.attach();
  }

  bridgeState(enabled: boolean): Promise<void> {
    if (enabled) return this.attach();
    this.enabled = false;
    this.described = '';
    // No agent is left to carry its plan on.
    this.tasks.clear();
    return Promise.resolve();
  }

  async detach(): Promise<void> {
    if (!this.enabled) return;
    this.enabled = false;
    await this.invoke('agent_bridge_detach', {}).catch(() => undefined);
  }

  state(): Record<string, unknown> {
    const session = this.host.session();
    const reels = this.host.mode() === 'reels' && this.reels ? { reels: reelsView(this.reels) } : {};
    if (!session)
      return { mode: this.host.mode(), ready: false, projectPath: null, documentId: null, revision: null, sequence: null, ...reels };
    const doc = session.doc;
    return {
      ...reels,
      mode: this.host.mode(), ready: true, projectPath: session.projectPath, documentId: doc.id, revision: session.revision,
      sequence: doc.activeSequenceId, playheadUs: this.host.playheadUs(), playback: { playing: this.host.playing() },
      selection: { clipIds: this.host.selection(), primaryClipId: this.host.selection()[0] ?? null },
      canUndo: session.canUndo(), canRedo: session.canRedo(), busy: session.busy(), activeJob: this.tasks.activeJob(),
    };
  }

  // The result an earlier operation with this id gave for `method`, if any.
  receiptFor(operationId: unknown, method: string): Promise<unknown> | undefined {
    if (typeof operationId !== 'string') return undefined;
    const receipt = this.receipts.get(operationId);
    return receipt && receipt.method === method ? receipt.result : undefined;
  }

  // Answers one request; the reply is what goes back to the bridge. A
  // method of the list is written in the task list while it runs and
  // closed with its outcome.
  async handle(request: AgentRequest): Promise<AgentReply> {
    const known = Object.prototype.hasOwnProperty.call(METHODS, request.method);
    const task = known ? this.tasks.begin(request.method, this.activeMoment(), stableJson(request.params)) : null;
    const reply = await this.answer(request, task);
    if (task) this.tasks.finish(task, reply);
    return reply;
  }

  private async answer(request: AgentRequest, task: AgentTask | null): Promise<AgentReply> {
    try {
      const result = await this.run(request.method, request.params, task);
      return { ok: true, result: result === undefined ? null : result };
    } catch (error) {
      const code = error instanceof AgentError ? error.code : 'INTERNAL';
      // A refusal record (the fast route's) answers with its own text.
      const message = errorText(error);
      return { ok: false, error: { code, message: cleanMessage(message ?? '') } };
    }
  }

  // The name of the Reels moment open in the editor, when one is.
  private activeMoment(): string | null {
    const active = this.host.mode() === 'reels' ? this.reels?.project.activeTimeline : undefined;
    if (!active || active.kind !== 'moment') return null;
    return this.reels?.project.moments.find((m) => m.id === active.momentId)?.name ?? null;
  }

  // The agent as one call's method sees it: the jobs it waits for are
  // that call's, shown on its entry.
  private forTask(task: AgentTask | null): MethodAgent {
    if (!task) return this;
    const scoped: MethodAgent = {
      host: this.host,
      invoke: this.invoke,
      paintCue: this.paintCue,
      waitForJob: (job, progress) => this.waitForJob(job, progress, task),
      openReels: () => this.openReels(),
      setReels: (open) => this.setReels(open),
      readResource: (url) => this.readResource(url),
      transcriptHolder: () => (this.transcriptHolder(), scoped),
      state: () => this.state(),
      receiptFor: (operationId, method) => this.receiptFor(operationId, method),
    };
    return scoped;
  }

  // The event's payload: answered exactly once, then the description refreshed.
  async receive(payload: unknown): Promise<void> {
    if (!payload || typeof payload !== 'object') return;
    const request = payload as Partial<AgentRequest>;
    if (typeof request.requestId !== 'string') return;
    const reply = await this.handle({
      requestId: request.requestId,
      method: typeof request.method === 'string' ? request.method : '',
      params: (request.params ?? {}) as Record<string, unknown>,
    });
    try {
      await this.invoke('agent_bridge_reply', { requestId: request.requestId, response: reply });
    } catch {
      const failed: AgentReply = { ok: false, error: { code: 'INTERNAL', message: 'The editor could not deliver the result' } };
      await this.invoke('agent_bridge_reply', { requestId: request.requestId, response: failed }).catch(() => undefined);
    }
    await this.refresh();
  }

  private async run(name: string, raw: unknown, task: AgentTask | null): Promise<unknown> {
    if (name === NAVIGATION) {
      checkParams(raw, {});
      await this.host.session()?.idle();
      agentPreparedNavigation();
      return { ready: true };
    }
    const method = Object.prototype.hasOwnProperty.call(METHODS, name) ? METHODS[name] : undefined;
    if (!method) throw new AgentError('UNKNOWN_METHOD');
    const params = checkParams(raw, method.params);
    if (method.reels && this.host.mode() !== 'reels') throw new AgentError('UNSUPPORTED_MODE');
    if (!method.run) throw new AgentError('UNAVAILABLE', `${name} needs ${method.missing}, which this build does not have`);
    const run = method.run;
    const agent = this.forTask(task);
    const operationId = params.operationId;
    if (typeof operationId !== 'string' || name.endsWith('preflight') || name.endsWith('Preflight')) return run(agent, params);
    const fingerprint = stableJson([name, params]);
    const known = this.receipts.get(operationId);
    if (known) {
      if (known.fingerprint !== fingerprint) throw new AgentError('OPERATION_CONFLICT');
      return known.result;
    }
    if (this.receipts.size >= RECEIPT_LIMIT) throw new AgentError('SESSION_LIMIT');
    const result = Promise.resolve().then(() => run(agent, params));
    this.receipts.set(operationId, { method: name, fingerprint, result });
    result.catch(() => this.receipts.delete(operationId));
    return result;
  }
}
