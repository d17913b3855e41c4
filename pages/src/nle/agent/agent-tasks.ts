// The editor's task list of an agent's work: each call the agent makes is
// an operation under way until it ends with its outcome, and a job it
// started (an export, a transcript) stays the active job until the agent
// reads it finished or cancels it. Turning the bridge off clears the
// agent's plan: what the list holds of that agent's work.
import { FINISHED } from './agent-params';

export interface AgentTask {
  id: number;
  method: string;
  // The active Reels moment's name, when there is one.
  moment: string | null;
  state: 'running' | 'done' | 'failed';
  // The refusal's code, for a failed call.
  code: string | null;
  jobId: string | null;
  // The job the call started runs on, as far as the agent has seen.
  jobRunning: boolean;
}

export interface TaskOutcome {
  ok: boolean;
  code?: string;
  result?: unknown;
}

// Calls kept, the oldest ended ones going first.
export const TASK_LIMIT = 200;

function jobIdOf(result: unknown): string | null {
  const id = (result as { jobId?: unknown } | null)?.jobId;
  return typeof id === 'string' && id ? id : null;
}

function phaseOf(result: unknown): string | null {
  const phase = (result as { phase?: unknown } | null)?.phase;
  return typeof phase === 'string' ? phase : null;
}

export class AgentTaskList {
  private next = 1;
  private readonly entries: AgentTask[] = [];
  private readonly listeners = new Set<() => void>();

  tasks(): readonly AgentTask[] {
    return this.entries;
  }

  // Tells `listener` of every change; returns its removal.
  watch(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  begin(method: string, moment: string | null): number {
    const id = this.next++;
    this.entries.push({ id, method, moment, state: 'running', code: null, jobId: null, jobRunning: false });
    this.trim();
    this.changed();
    return id;
  }

  finish(id: number, outcome: TaskOutcome): void {
    const task = this.entries.find((t) => t.id === id);
    if (!task) return;
    task.state = outcome.ok ? 'done' : 'failed';
    task.code = outcome.ok ? null : (outcome.code ?? 'INTERNAL');
    if (outcome.ok) this.followJob(task, outcome.result);
    this.changed();
  }

  // The job the agent's latest running call started: its id and the
  // method that started it; null when none runs.
  activeJob(): { jobId: string; method: string } | null {
    for (let i = this.entries.length - 1; i >= 0; i--) {
      const t = this.entries[i];
      if (t.jobId && t.jobRunning) return { jobId: t.jobId, method: t.method };
    }
    return null;
  }

  clearPlan(): void {
    if (this.entries.length === 0) return;
    this.entries.length = 0;
    this.changed();
  }

  // A result naming a job: a new job runs until a reading of it (or a
  // cancel) shows it finished.
  private followJob(task: AgentTask, result: unknown): void {
    const jobId = jobIdOf(result);
    if (!jobId) return;
    const phase = phaseOf(result);
    const over = (phase !== null && FINISHED.has(phase)) || task.method.endsWith('Cancel') || task.method.endsWith('.cancel');
    const earlier = this.entries.find((t) => t !== task && t.jobId === jobId && t.jobRunning);
    if (earlier) {
      if (over) earlier.jobRunning = false;
      return;
    }
    task.jobId = jobId;
    task.jobRunning = !over;
  }

  private trim(): void {
    while (this.entries.length > TASK_LIMIT) {
      const ended = this.entries.findIndex((t) => t.state !== 'running' && !t.jobRunning);
      this.entries.splice(ended >= 0 ? ended : 0, 1);
    }
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }
}
