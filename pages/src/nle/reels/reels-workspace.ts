// The Reels workspace of the editor window: a project made from recordings
// in a folder the user picks (or one opened again), and the panels that
// work on it. Every change is one revision through the same functions the
// agent uses, so what a person does and what an agent does are one project.
import './reels.css';
import { pageUpdatePreparation } from '../../shared/update-preparation';
import { createReels, reelsView, type OpenReels, type ReelsAgent } from '../agent/agent-reels';
import { button, el } from '../dom';
import { reelsPanels } from './reels-panels';
import { folderName } from './reels-moments';
import type { ReelsPanelHost } from './reels-panel-host';
import { openReelsOf, reelsParticipants } from './reels-update';
import { reelsText, type ReelsTextKey } from './reels-texts';
import type { ReelsProject } from './reels';
import type { Language } from '../texts';
import { errorText } from '../../shared/error-text';
import { localNumber } from '../../shared/local-number';
import { RefusalLine, refusalReason, type NoteAction } from '../refusal';

export interface ReelsPageHost {
  language: Language;
  // Back to the editor's start screen.
  leave(): void;
}

export class ReelsWorkspace implements ReelsPanelHost {
  readonly agent: ReelsAgent;
  private statusLine: HTMLElement | null = null;
  // The program's own answer behind the status line's refusal, for support.
  private details: RefusalLine | null = null;
  private bar: HTMLProgressElement | null = null;
  // The share of the running job, kept across a redraw of the panels.
  private share: number | null = null;
  private readonly participants = new AbortController();

  constructor(
    private readonly view: HTMLElement,
    base: ReelsAgent,
    private readonly host: ReelsPageHost,
  ) {
    // The agent's own Reels state is the page's: a change either makes is
    // shown here.
    this.agent = {
      invoke: base.invoke,
      waitForJob: (job, progress) => base.waitForJob(job, progress),
      openReels: () => base.openReels(),
      setReels: async (open) => {
        await base.setReels(open);
        this.render();
      },
      readResource: (url) => base.readResource(url),
      paintCue: base.paintCue,
    };
    pageUpdatePreparation().register(() => reelsParticipants(this.agent), this.participants.signal);
  }

  get language(): Language {
    return this.host.language;
  }

  t(key: ReelsTextKey, n?: string | number): string {
    return reelsText(key, this.host.language, n);
  }

  // A length in seconds as the interface's language writes it.
  seconds(us: number): string {
    return this.t('seconds', localNumber(us / 1e6, this.host.language, { min: 2, max: 2 }));
  }

  say(text: string): void {
    if (this.statusLine) this.statusLine.textContent = text;
    this.details?.clear();
  }

  tell(text: string, details: string, action: NoteAction | null): void {
    if (this.statusLine) this.statusLine.textContent = text;
    this.details?.showDetails(details, action);
  }

  progress(share: number | null): void {
    this.share = share;
    if (!this.bar) return;
    this.bar.hidden = share === null;
    this.bar.value = share ?? 0;
  }

  refuse(error: unknown): void {
    const sentence = this.t('refused', refusalReason(error, this.host.language));
    this.say(sentence);
    const answer = errorText(error);
    this.details?.show({ sentence, details: answer }, 'other');
  }

  // The status line and, beside it, the Details of a refusal shown there.
  private statusIn(parent: HTMLElement): HTMLElement {
    this.statusLine = el('p', 'nle-reels-status', parent);
    this.statusLine.setAttribute('role', 'status');
    this.details = new RefusalLine(parent, () => this.host.language);
    this.details.root.id = 'nle-reels-details';
    this.bar = el('progress', 'nle-reels-progress', parent);
    this.bar.max = 1;
    this.progress(this.share);
    return this.statusLine;
  }

  current(): OpenReels | null {
    return openReelsOf(this.agent);
  }

  // Runs one action of the user's; a refusal is shown with its text.
  async attempt(work: () => Promise<unknown>): Promise<void> {
    try {
      await work();
    } catch (error) {
      this.refuse(error);
    }
  }

  showStart(): void {
    this.view.replaceChildren();
    const root = el('section', 'nle-reels-start', this.view);
    root.id = 'nle-reels-start';
    el('h1', '', root, this.t('newReels'));
    const name = el('input', 'nle-reels-input', root);
    name.id = 'nle-reels-name';
    name.value = this.t('defaultName');
    name.setAttribute('aria-label', this.t('projectName'));
    let folder: string | null = null;
    const paths: string[] = [];
    const folderRow = el('div', 'nle-reels-row', root);
    const folderText = el('span', 'nle-muted', undefined, this.t('noFolder'));
    button('', this.t('chooseFolder'), folderRow, () =>
      void this.attempt(async () => {
        const chosen = await this.agent.invoke('nle_reels_choose_project_directory', {});
        // The folder by its own name: where it lies is no word for the screen.
        if (typeof chosen === 'string') folderText.textContent = folderName((folder = chosen));
      }),
    ).id = 'nle-reels-folder';
    folderRow.append(folderText);
    const clipsRow = el('div', 'nle-reels-row', root);
    const clipList = el('ul', 'nle-reels-list', undefined);
    clipList.id = 'nle-reels-clips';
    button('', this.t('addClips'), clipsRow, () =>
      void this.attempt(async () => {
        const chosen = (await this.agent.invoke('nle_choose_media_paths', {})) as { path?: unknown }[];
        for (const r of Array.isArray(chosen) ? chosen : []) if (typeof r.path === 'string') paths.push(r.path);
        clipList.replaceChildren(...paths.map((p) => el('li', '', undefined, p.split('/').pop())));
      }),
    ).id = 'nle-reels-add';
    root.append(clipList);
    const syncLabel = el('label', 'nle-reels-check', root);
    const sync = el('input', '', syncLabel);
    sync.type = 'checkbox';
    sync.id = 'nle-reels-sync';
    syncLabel.append(this.t('syncByAudio'));
    const actions = el('div', 'nle-reels-row', root);
    const create = button('nle-primary', this.t('create'), actions, () =>
      void this.attempt(async () => {
        // Create with no folder yet asks for one, as a save would; only a
        // person who closes the chooser is told what is missing.
        if (!folder) {
          const chosen = await this.agent.invoke('nle_reels_choose_project_directory', {});
          if (typeof chosen !== 'string') return this.say(this.t('needFolder'));
          folderText.textContent = folderName((folder = chosen));
        }
        if (paths.length === 0) return this.say(this.t('needClips'));
        const made = await createReels(this.agent, {
          name: name.value.trim() || this.t('defaultName'),
          parentPath: folder,
          resources: paths.map((path) => ({ path })),
          ...(sync.checked && paths.length > 1 ? { syncByAudio: true } : {}),
        });
        await this.checkProtocol();
        // How many recordings the sound lined up, beside the first.
        const placed = 'sync' in made ? made.sync.results.filter((r) => r.aligned).length : null;
        if (placed !== null) this.say(`${this.t('synced')}: ${placed}`);
      }),
    );
    create.id = 'nle-reels-create';
    button('', this.t('openReels'), actions, () =>
      void this.attempt(async () => {
        const chosen = await this.agent.invoke('nle_reels_choose_project_directory', {});
        if (typeof chosen === 'string') await this.openProject(chosen);
      }),
    ).id = 'nle-reels-open';
    button('', this.t('backToStart'), actions, () => this.host.leave());
    this.statusIn(root);
    name.focus();
  }

  // A package made before, read and mounted as this window's Reels project.
  async openProject(projectPath: string): Promise<void> {
    const reply = (await this.agent.invoke('nle_reels_read', { projectPath })) as { project?: unknown; projectPath?: unknown } | ReelsProject;
    const project = ((reply as { project?: unknown }).project ?? reply) as ReelsProject;
    const path = typeof (reply as { projectPath?: unknown }).projectPath === 'string' ? String((reply as { projectPath: string }).projectPath) : projectPath;
    await this.retire();
    const ownerId = await this.agent.invoke('reels_update_mount', { projectPath: path, generation: project.revision, project, committed: true });
    await this.agent.setReels({ projectPath: path, ownerId: String(ownerId), project });
    await this.checkProtocol();
  }

  // The program says which update steps it takes for this window's project.
  private async checkProtocol(): Promise<void> {
    await this.agent.invoke('reels_update_capabilities', {});
  }

  // The project given up before another is mounted in this window, or as
  // the person goes back to the start screen. It is written through its
  // owner first: a project just made or opened is what its package holds,
  // yet its owner has written nothing and would refuse to let it go, and a
  // refused retirement would also keep the window from an update. Written,
  // it closes with nothing lost.
  async retire(): Promise<void> {
    const open = this.current();
    if (!open) return;
    await this.agent.invoke('nle_reels_save', { projectPath: open.projectPath, project: open.project });
    await this.agent.invoke('reels_update_retire', { ownerId: open.ownerId });
  }

  render(): void {
    const open = this.current();
    if (!open) return;
    const keep = this.view.querySelector<HTMLElement>('#nle-reels-project');
    const scroll = keep?.scrollTop ?? 0;
    this.view.replaceChildren();
    const root = el('section', 'nle-reels', this.view);
    root.id = 'nle-reels-project';
    const head = el('header', 'nle-reels-head', root);
    el('h1', '', head, open.project.name);
    const v = reelsView(open);
    el('span', 'nle-muted', head, this.t('working', this.seconds(v.working.durationUs)));
    this.statusIn(head).id = 'nle-reels-status';
    button('', this.t('backToStart'), head, () =>
      void this.attempt(async () => {
        await this.retire();
        this.host.leave();
      }),
    );
    reelsPanels(this, root, open);
    root.scrollTop = scroll;
  }
}
