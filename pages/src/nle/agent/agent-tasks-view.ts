// The agent's task list as the editor shows it: a button beside the agent
// switch that says what the agent is doing now, and under it the list of
// its calls, newest first, each with what became of it. Nothing shows
// until the agent has asked for something; turning the bridge off clears it.
import './agent-tasks.css';
import { el } from '../dom';
import type { Language } from '../texts';
import { jobLive, type AgentTask, type AgentTasks, type TaskJob } from './agent-tasks';
import { methodWords, refusalWords, taskWord } from './agent-task-texts';

function jobWords(job: TaskJob, language: Language): string {
  switch (job.phase) {
    case null:
      return '';
    case 'queued':
      return taskWord('jobQueued', language);
    case 'completed':
      return taskWord('jobCompleted', language);
    case 'failed':
      return taskWord('jobFailed', language);
    case 'cancelled':
      return taskWord('jobCancelled', language);
    case 'running': {
      const share = job.total > 0 ? Math.min(100, Math.max(0, Math.floor((job.completed / job.total) * 100))) : 0;
      return taskWord('jobRunning', language, share);
    }
    default:
      return taskWord('jobFinishing', language);
  }
}

// What one entry says: the call, then its outcome.
export function taskLine(task: AgentTask, language: Language): { what: string; outcome: string; more: string } {
  const outcome =
    task.state === 'running' ? taskWord('running', language)
    : task.state === 'done' ? taskWord('done', language)
    : refusalWords(task.code ?? '', language);
  const more = [task.moment ? taskWord('moment', language, task.moment) : '', task.job ? jobWords(task.job, language) : '']
    .filter(Boolean)
    .join(' · ');
  const what = methodWords(task.method, language);
  return { what: task.repeats > 1 ? `${what} ×${task.repeats}` : what, outcome, more };
}

// The button's own words: the newest call under way, else the list's name.
export function toggleWords(tasks: AgentTasks, language: Language): string {
  const entries = tasks.entries();
  for (let i = entries.length - 1; i >= 0; i--)
    if (entries[i].state === 'running' || jobLive(entries[i].job))
      return taskWord('underWay', language, methodWords(entries[i].method, language));
  return taskWord('idle', language);
}

export class AgentTasksView {
  readonly node: HTMLElement;
  private readonly toggle: HTMLButtonElement;
  private readonly count: HTMLElement;
  private readonly label: HTMLElement;
  private readonly panel: HTMLElement;
  private readonly heading: HTMLElement;
  private readonly list: HTMLElement;

  constructor(
    private readonly tasks: AgentTasks,
    private readonly language: () => Language,
  ) {
    this.node = el('div', 'nle-agent-tasks');
    this.node.id = 'nle-agent-tasks';
    this.toggle = el('button', 'nle-button nle-agent-tasks-toggle', this.node);
    this.toggle.type = 'button';
    this.toggle.id = 'nle-agent-tasks-toggle';
    this.toggle.setAttribute('aria-expanded', 'false');
    this.toggle.setAttribute('aria-controls', 'nle-agent-tasks-panel');
    this.label = el('span', 'nle-agent-tasks-label', this.toggle);
    this.label.setAttribute('role', 'status');
    this.count = el('span', 'nle-agent-tasks-count', this.toggle);
    this.panel = el('section', 'nle-agent-tasks-panel', this.node);
    this.panel.id = 'nle-agent-tasks-panel';
    this.panel.hidden = true;
    this.heading = el('h2', 'nle-agent-tasks-heading', this.panel);
    this.list = el('ol', 'nle-agent-tasks-list', this.panel);
    this.list.id = 'nle-agent-tasks-list';
    this.toggle.addEventListener('click', () => this.show(this.panel.hidden));
    // Escape closes the list and gives the focus back to its button.
    this.panel.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      this.show(false);
      this.toggle.focus();
    });
    tasks.onChange(() => this.render());
    this.render();
  }

  get open(): boolean {
    return !this.panel.hidden;
  }

  show(open: boolean): void {
    this.panel.hidden = !open;
    this.toggle.setAttribute('aria-expanded', String(open));
  }

  // Said again in the interface's language, where it stands.
  render(): void {
    const language = this.language();
    const entries = this.tasks.entries();
    this.node.hidden = entries.length === 0;
    if (entries.length === 0) this.show(false);
    this.label.textContent = toggleWords(this.tasks, language);
    this.count.textContent = String(entries.length);
    this.heading.textContent = taskWord('tasks', language);
    this.panel.setAttribute('aria-label', taskWord('tasks', language));
    const rows = [...entries].reverse().map((task) => {
      const line = taskLine(task, language);
      const li = el('li', `nle-agent-task is-${task.state}`);
      li.dataset.method = task.method;
      el('span', 'nle-agent-task-what', li, line.what);
      el('span', 'nle-agent-task-outcome', li, line.outcome);
      if (line.more) el('span', 'nle-agent-task-more', li, line.more);
      return li;
    });
    if (rows.length === 0) rows.push(el('li', 'nle-muted', undefined, taskWord('tasksEmpty', language)));
    this.list.replaceChildren(...rows);
  }
}

// Beside the agent switch wherever it stands; a Reels project, whose head
// holds no switch, shows it at the end of its head, its start screen at
// its foot.
export function placeAgentTasks(node: HTMLElement, root: HTMLElement): void {
  const after = root.querySelector('.nle-agent-switch');
  if (after) {
    after.after(node);
    return;
  }
  const head = root.querySelector('.nle-reels-head') ?? root.querySelector('.nle-reels-start');
  if (head) head.append(node);
}
