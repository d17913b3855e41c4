// The editor's task list of an agent's work: each call is written down as
// under way when it starts and closed with its outcome, so that a person
// watching the editor sees what the agent is doing and what came of it.
// A call that started a job of the program keeps following that job
// through the program's progress events until the job ends.
import type { AgentReply } from './agent-host';

export const FINISHED_PHASES: ReadonlySet<string> = new Set(['completed', 'failed', 'cancelled']);
// The newest entries are kept; an agent that reads the state in a loop
// would otherwise grow the list without end.
export const TASKS_KEPT = 50;

export interface TaskJob {
  jobId: string;
  kind: string | null;
  phase: string | null;
  completed: number;
  total: number;
}

export interface AgentTask {
  readonly id: number;
  readonly method: string;
  // The name of the Reels moment open when the call came, null outside one.
  readonly moment: string | null;
  // The call's parameters as JSON text with sorted keys.
  readonly key: string;
  // How many calls the entry stands for: the same call made again at once
  // (an agent waiting on a job asks for it again and again) is one entry.
  repeats: number;
  state: 'running' | 'done' | 'failed';
  // The code of a failed call's answer.
  code: string | null;
  job: TaskJob | null;
}

// The job a progress record or a job reply names, read as the list keeps it.
export function jobState(record: unknown, jobId?: string): TaskJob | null {
  if (!record || typeof record !== 'object' || Array.isArray(record)) return null;
  const r = record as Record<string, unknown>;
  const id = typeof r.jobId === 'string' ? r.jobId : jobId;
  if (!id) return null;
  const number = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return {
    jobId: id,
    kind: typeof r.kind === 'string' ? r.kind : null,
    phase: typeof r.phase === 'string' ? r.phase : null,
    completed: number(r.completed),
    total: number(r.total),
  };
}

export function jobLive(job: TaskJob | null): boolean {
  return !!job && job.phase !== null && !FINISHED_PHASES.has(job.phase);
}

export class AgentTasks {
  private tasks: AgentTask[] = [];
  private next = 1;
  private readonly listeners = new Set<() => void>();

  entries(): readonly AgentTask[] {
    return this.tasks;
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  begin(method: string, moment: string | null, key = ''): AgentTask {
    const last = this.tasks.at(-1);
    if (last && last.state !== 'running' && last.method === method && last.key === key && last.moment === moment) {
      last.state = 'running';
      last.code = null;
      last.repeats += 1;
      this.changed();
      return last;
    }
    const task: AgentTask = { id: this.next++, method, moment, key, repeats: 1, state: 'running', code: null, job: null };
    this.tasks.push(task);
    this.trim();
    this.changed();
    return task;
  }

  // A job the call follows while it runs.
  follow(task: AgentTask, job: unknown): void {
    if (!this.tasks.includes(task)) return;
    const state = jobState(job);
    if (!state) return;
    task.job = state;
    this.changed();
  }

  // The call's outcome; a result that carries a job id names its job.
  finish(task: AgentTask, reply: AgentReply): void {
    // Cleared while it ran: the entry stays gone.
    if (!this.tasks.includes(task)) return;
    if (reply.ok) {
      task.state = 'done';
      const result = reply.result as Record<string, unknown> | null;
      const jobId = result && typeof result === 'object' && !Array.isArray(result) ? result.jobId : undefined;
      if (typeof jobId === 'string') {
        const given = jobState(result) as TaskJob;
        // A result without the job's phase keeps what following it showed.
        task.job = given.phase === null && task.job?.jobId === jobId ? task.job : given;
      }
    } else {
      task.state = 'failed';
      task.code = reply.error.code;
    }
    this.changed();
  }

  // The program's progress event of a job: every entry that names it follows.
  progress(record: unknown): void {
    const state = jobState(record);
    if (!state) return;
    let moved = false;
    for (const task of this.tasks)
      if (task.job?.jobId === state.jobId) {
        task.job = { ...state, kind: state.kind ?? task.job.kind };
        moved = true;
      }
    if (moved) this.changed();
  }

  // The agent's plan cleared: the bridge was turned off.
  clear(): void {
    if (this.tasks.length === 0) return;
    this.tasks = [];
    this.changed();
  }

  running(): number {
    return this.tasks.filter((t) => t.state === 'running').length;
  }

  // The newest job of the agent's that has not ended, with the call that
  // started it; null when none runs.
  activeJob(): Record<string, unknown> | null {
    for (let i = this.tasks.length - 1; i >= 0; i--) {
      const task = this.tasks[i];
      if (jobLive(task.job)) return { ...task.job, method: task.method };
    }
    return null;
  }

  private trim(): void {
    // Calls under way are never dropped; the oldest finished ones go first.
    while (this.tasks.length > TASKS_KEPT) {
      const old = this.tasks.findIndex((t) => t.state !== 'running');
      if (old < 0) break;
      this.tasks.splice(old, 1);
    }
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }
}
