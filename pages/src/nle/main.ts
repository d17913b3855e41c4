// The editor window's page: the start screen, or the workspace on the
// project its address names. It tells the program each address it shows and
// follows the program's navigation requests once every edit is journalled.
import { clickSoundPlan, resourceTelemetry } from './export/click-sounds';
import '../styles/tokens.css';
import './nle.css';
import './nle-dialogs.css';
import './side-panel.css';
import { emit, invoke, listen, type Json, type Invoker } from '../bridge';
import { pageUpdatePreparation } from '../shared/update-preparation';
import { AgentInterface, type AgentHost } from './agent/agent';
import { agentSwitchControl, placeAgentSwitch } from './agent/agent-switch-view';
import { AgentTasksView, placeAgentTasks } from './agent/agent-tasks-view';
import { isEditorAddress, parseAddress, projectAddress } from './address';
import { blankDocument, type NleDocument } from './document/document';
import { button, el, tip } from './dom';
import { recordAgentBridge, recordLanguage, recordTheme, type Theme } from './page-settings';
import { recoveryNote } from './document/recovery-note';
import { reelsText } from './reels/reels-texts';
import { ReelsWorkspace } from './reels/reels-workspace';
import { EditSession, leaveDocument } from './document/session';
import { pageLanguage, projectName, text, type Language, type TextKey } from './texts';
import { checkUpdateProtocol } from './document/update-capabilities';
import { heldText, UpdateHold } from './document/update-hold';
import { Workspace } from './workspace/workspace';
import { installTooltips } from './tooltips';
import { installFieldKeys } from './keys/field-keys';
import type { MediaResource } from './media/media-resource';
import { isCancel, refusal, RefusalLine, type RefusalSituation } from './refusal';
import { askLeave, forgetReturn, hasUnsavedWork, rememberReturn, takeAgentPrepared, takeReturn, takeReturnNote } from './document/leave-question';
import { replyOf } from './jobs/job-reply';

interface BootWindow {
  __VEXLO_NLE_BOOT_TIMER__?: ReturnType<typeof setTimeout>;
}

function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

// The values the settings window last resolved are the first paint's guess;
// the program's settings record, read before the view is built, decides.
let language: Language = pageLanguage(stored('vexlo-resolved-language-v1'), navigator.language ?? '');
const t = (key: TextKey, n?: string | number) => text(key, language, n);
const prefersLight = () => matchMedia('(prefers-color-scheme: light)').matches;
function applyTheme(theme: Theme): void {
  document.documentElement.dataset.theme = theme;
}
const storedTheme = stored('vexlo-resolved-theme-v1');
applyTheme(storedTheme === 'light' || storedTheme === 'dark' ? storedTheme : prefersLight() ? 'light' : 'dark');
document.documentElement.lang = language;

// The editor has started: the loading card's time-out no longer applies.
clearTimeout((window as unknown as BootWindow).__VEXLO_NLE_BOOT_TIMER__);
const host = document.getElementById('nle-root') ?? document.body;
host.replaceChildren();
const app = el('main', 'nle-workspace', host);
installTooltips();
installFieldKeys();
const status = el('p', 'nle-page-status', app);
status.id = 'nle-page-status';
status.setAttribute('role', 'status');
const statusDetails = new RefusalLine(app, () => language);

// A refusal on the start screen: the sentence in the status line, the
// program's answer behind its Details toggle.
function refuse(situation: RefusalSituation, error: unknown): void {
  if (isCancel(error)) return;
  const r = refusal(error, language, situation);
  status.textContent = r.sentence;
  statusDetails.show(r, situation);
}
const view = el('div', 'nle-view', app);

const call: Invoker = invoke;
const agentSwitch = agentSwitchControl(call, () => language);
// The workspace and the start screens are built anew; the switch follows
// into whichever one is shown.
new MutationObserver(() => {
  if (!agentSwitch.node.isConnected) placeAgentSwitch(agentSwitch.node, view);
}).observe(view, { childList: true, subtree: true });
// Each save of the settings announces the interface language: an open
// editor says its words again in it, the start screen is drawn anew.
void listen('interface-language-changed', (payload: Json) => {
  const next = pageLanguage(payload, navigator.language ?? '');
  if (next === language) return;
  language = next;
  document.documentElement.lang = language;
  agentSwitch.control.showSetting(agentSwitch.control.view.setting);
  // Declared below with the agent; events come only once the page has run.
  agentTasks.render();
  if (workspace) workspace.speak(language);
  else if (!parseAddress(location.search).project && parseAddress(location.search).mode !== 'reels' && !session) void showStart();
}).catch(() => undefined);
const settingsRead = call('get_settings', {}).then(
  (record) => {
    applyTheme(recordTheme(record, prefersLight()));
    language = recordLanguage(record, navigator.language ?? '');
    document.documentElement.lang = language;
    agentSwitch.control.showSetting(recordAgentBridge(record));
  },
  // The guess stands; nothing the user can act on.
  (error) => console.error('get_settings', error),
);
let session: EditSession | null = null;
let workspace: Workspace | null = null;
// An update being installed holds the montage as saved for it.
const updateHold = new UpdateHold((held) => {
  if (session) session.held = held ? heldText(language) : null;
  view.inert = held;
  status.textContent = held ? heldText(language) : '';
  // An edit refused during the hold leaves its refusal in the bar; it no
  // longer holds.
  if (!held) workspace?.tell('');
});
updateHold.listen(listen);

function go(address: string): void {
  location.href = address;
}

async function showStart(): Promise<void> {
  view.replaceChildren();
  const start = el('section', 'nle-start', view);
  el('h1', '', start, t('startTitle'));
  const actions = el('div', 'nle-start-actions', start);
  button('nle-primary', t('blankMontage'), actions, () => void openDocument(blankDocument(t('untitled')), null, []));
  button('', reelsText('newReels', language), actions, () => go('nle.html?mode=reels')).id = 'nle-start-reels';
  button('', t('openProject'), actions, () => {
    call('nle_choose_project_path', {}).then(
      (path) => typeof path === 'string' && go(projectAddress(path)),
      (error) => refuse('open', error),
    );
  });
  const latest = button('', t('latestProject'), actions, () => undefined);
  latest.disabled = true;
  call('get_latest_nle_project_path', {}).then(
    (path) => {
      if (typeof path !== 'string' || !path) {
        tip(latest, t('noLatest'));
        return;
      }
      latest.disabled = false;
      tip(latest, path);
      latest.addEventListener('click', () => go(projectAddress(path)));
    },
    () => tip(latest, t('noLatest')),
  );
  el('h2', '', start, t('recoveryTitle'));
  const list = el('ul', 'nle-recovery', start);
  list.id = 'nle-recovery';
  try {
    const items = (await call('nle_list_private_recovery', {})) as { name?: unknown; projectPath?: unknown }[];
    const usable = Array.isArray(items) ? items.filter((i) => typeof i.projectPath === 'string') : [];
    if (usable.length === 0) el('li', 'nle-muted', list, t('recoveryEmpty'));
    for (const item of usable) {
      const li = el('li', '', list);
      const name = projectName(item.name, language);
      button('nle-link', name, li, () => go(projectAddress(String(item.projectPath))));
    }
  } catch {
    el('li', 'nle-muted', list, t('recoveryEmpty'));
  }
}

async function openDocument(doc: NleDocument, projectPath: string | null, media: MediaResource[]): Promise<boolean> {
  try {
    await checkUpdateProtocol(call);
    session = await EditSession.mount(call, doc, projectPath);
    if (updateHold.held()) session.held = heldText(language);
  } catch (error) {
    refuse('open', error);
    return false;
  }
  status.textContent = updateHold.held() ? heldText(language) : '';
  view.replaceChildren();
  const mounted = session;
  // Back to the start screen through the program's own opening without a
  // project, which also frees the window to take a new montage.
  workspace = new Workspace(
    view,
    mounted,
    call,
    language,
    media,
    () => {
      void leave().then((ok) => {
        if (ok) call('nle_open_workspace', { projectPath: null }).catch(() => go('nle.html'));
      });
    },
    // Closing saves the montage first, as leaving it for another does.
    () => {
      void leave().then((ok) => {
        if (ok) call('nle_close_workspace', {}).catch((error) => refuse('close', error));
      });
    },
  );
  const preparation = pageUpdatePreparation();
  preparation.register(
    () => [
      {
        id: mounted.ownerId,
        revision: () => mounted.revision,
        busy: () => mounted.busy(),
        prepare: ({ operationId, expectedRevision }) => mounted.prepare(operationId, expectedRevision),
      },
    ],
    new AbortController().signal,
  );
  return true;
}

async function openProject(path: string): Promise<void> {
  try {
    const reply = replyOf<{
      projectPath: string;
      document: NleDocument;
      mediaResources?: MediaResource[];
      recovery?: unknown;
    }>(await call('nle_open_project', { projectPath: path }), 'project', ['projectPath']);
    forgetReturn();
    if (await openDocument(reply.document, reply.projectPath, reply.mediaResources ?? []))
      workspace?.tell(takeReturnNote() || recoveryNote(reply.recovery, language));
  } catch (error) {
    // Sent here from another project: back to it, which says why.
    const back = takeReturn(path, error, language);
    if (back && back !== `nle.html${location.search}`) {
      go(back);
      return;
    }
    refuse('open', error);
    await showStart();
  }
}

// Media dropped on the window, already admitted by the program: its
// records are those the chooser gives.
void listen('vexlo://nle-admitted-media-drop', (payload: Json) => {
  const resources = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload.resources : null;
  if (Array.isArray(resources)) void workspace?.admit(resources as unknown as MediaResource[]);
}).catch(() => undefined);

async function leave(): Promise<boolean> {
  if (!session) return true;
  if (!(await leaveDocument(session, () => confirm(t('discardConfirm'))))) return false;
  session = null;
  return true;
}

let navigating = false;
window.addEventListener('vexlo:nle-navigate', (event) => {
  const detail = (event as CustomEvent<unknown>).detail;
  if (!isEditorAddress(detail) || navigating) return;
  navigating = true;
  void (async () => {
    const open = session;
    if (open && !takeAgentPrepared() && hasUnsavedWork(open) && !(await askLeave(view, language))) {
      navigating = false;
      return;
    }
    if (!(await leave())) {
      navigating = false;
      return;
    }
    // The way back should the other project not open.
    rememberReturn(open ? projectAddress(open.projectPath) : '', open ? parseAddress(detail).project : null);
    try {
      await emit('nle-page-navigated', { detail, project: parseAddress(detail).project });
    } catch {
      // A page without the program still follows the request.
    }
    try {
      go(detail);
    } catch (error) {
      refuse('open', error);
      navigating = false;
    }
  })();
});

// A local agent drives this editor through the program's agent bridge; its
// edits go through the same editing session as the user's.
const agentHost: AgentHost = {
  session: () => session,
  mode: () => (parseAddress(location.search).mode === 'reels' ? 'reels' : 'montage'),
  describe: () => ({
    page: 'nle',
    mode: agentHost.mode(),
    projectPath: session?.projectPath ?? null,
    documentId: session?.doc.id ?? null,
  }),
  playheadUs: () => workspace?.playhead ?? 0,
  seek: (us) => workspace?.seek(us),
  playing: () => workspace?.isPlaying() ?? false,
  setPlaying: (playing) => workspace?.setPlaying(playing),
  previewFrame: () => workspace?.previewFrame() ?? 'simplified',
  previewMark: () => workspace?.previewMark() ?? null,
  previewFrames: () => workspace?.playbackFrames() ?? null,
  selection: () => workspace?.selection() ?? [],
  select: (clipIds) => workspace?.select(clipIds),
  admit: async (resources) => {
    if (!workspace) throw new Error('The editor workspace is not mounted');
    return workspace.admit(resources, false);
  },
  track: async (request) => {
    if (!workspace) throw new Error('The editor workspace is not mounted');
    return workspace.track(request);
  },
  captionRasters: async (doc, size) => (workspace ? workspace.exportCaptions(doc, size) : null),
  clickSounds: async (doc) => (workspace ? clickSoundPlan(doc, resourceTelemetry(workspace.resources, doc)) : null),
};
const agent = new AgentInterface(agentHost, call);
// What the agent does is shown beside its switch, as it does it.
const agentTasks = new AgentTasksView(agent.tasks, () => language);
new MutationObserver(() => {
  if (!agentTasks.node.isConnected) placeAgentTasks(agentTasks.node, view);
}).observe(view, { childList: true, subtree: true });
void listen('vexlo:agent-request', (payload: Json) => void agent.receive(payload)).catch(() => undefined);
void listen('nle-job-progress', (payload: Json) => agent.tasks.progress(payload)).catch(() => undefined);
void listen('vexlo:agent-bridge-state', (payload: Json) => {
  const enabled = !!payload && typeof payload === 'object' && !Array.isArray(payload) && payload.enabled === true;
  agentSwitch.control.showRunning(enabled);
  void agent.bridgeState(enabled);
}).catch(() => undefined);
window.addEventListener('pagehide', () => void agent.detach());

const address = parseAddress(location.search);
void emit('nle-page-address', { search: location.search, project: address.project }).catch(() => undefined);
const opened = settingsRead.then((): Promise<unknown> =>
  address.project
    ? openProject(address.project)
    : address.mode === 'reels'
      ? Promise.resolve(new ReelsWorkspace(view, agent, { language, leave: () => go('nle.html') }).showStart())
    : address.mode === 'blank'
      ? openDocument(blankDocument(t('untitled')), null, [])
      : showStart(),
);
// The bridge's answer to the page's announcement is whether it runs.
void opened.finally(() => agent.attach().then(() => agentSwitch.control.showRunning(agent.attached)));
