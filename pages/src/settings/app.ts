// The settings window: a sidebar of panels and the open panel's fields.
// Every change is saved at once; a language change rebuilds the page in
// place, on the same panel and scroll position.
import { invoke, listen, type Json } from '../bridge';
import { control, stopShortcutRecording } from './controls';
import type { ControlContext } from './control-context';
import { h } from '../shared/dom';
import { PANELS_CONTENT, allFields, type Field, type Path } from './fields';
import { LANGUAGE_KEY, OPEN_PANEL_EVENT, THEME_KEY, initialPanel, panelOf, rememberPanel, type KeyValueStore, type PanelId } from './panels';
import { isObject, valueAt, withValue, type JsonObject } from './record';
import { SettingsSaver, type SaveOutcome } from './saver';
import { text, languageOf, type Language } from './texts';
import { renderUsage } from './usage';
import { mountInterrupted } from './interrupted';

// Why the settings file was not read, as the native side words it in the
// interface language.
export interface RecoveryInfo {
  file: string;
  reason: string;
  detail: string;
}

// "Saved" waits until the changes have come to rest, then stays a moment.
const SAVED_NOTICE_DELAY_MS = 4000;
const SAVED_NOTICE_SHOWN_MS = 2500;
// Long enough to read a sentence; a notice belongs to the panel it was told on.
const ERROR_NOTICE_SHOWN_MS = 8000;
const USAGE_REFRESH_MS = 5000;

export function resolveTheme(theme: Json | undefined, prefersDark: boolean): 'light' | 'dark' {
  if (theme === 'light' || theme === 'dark') return theme;
  return prefersDark ? 'dark' : 'light';
}

export class SettingsPage {
  private document: JsonObject = {};
  private language: Language = 'en';
  private panel: PanelId;
  private sidebarCollapsed = false;
  private savedLanguage: Json | undefined;
  private savedTheme: Json | undefined;
  private recovery: RecoveryInfo | undefined;
  private noticeTimer: number | undefined;  // a "Saved" still to come
  private hideTimer: number | undefined;
  private usageTimer: number | undefined;
  private readonly saver: SettingsSaver;

  constructor(private readonly root: HTMLElement, private readonly store: KeyValueStore) {
    this.panel = initialPanel(location.search, store);
    this.saver = new SettingsSaver(
      {
        getSettings: () => invoke('get_settings') as Promise<Json>,
        saveSettings: async (record) => {
          await invoke('save_settings', { settings: record });
        },
      },
      (outcome) => void this.settled(outcome),
    );
  }

  async start(): Promise<void> {
    try {
      const loaded = (await invoke('get_settings')) as Json;
      if (!isObject(loaded)) throw new Error('settings');
      this.document = loaded;
    } catch {
      this.root.replaceChildren(h('p', { class: 'vx-load-failed' }, text('loadFailed', languageOf(navigator.language.slice(0, 2)))));
      return;
    }
    this.savedLanguage = this.document.interfaceLanguage;
    this.savedTheme = this.document.interfaceTheme;
    this.applyTheme();
    await this.resolveLanguage();
    this.build();
    this.showToldNotice();
    matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => this.applyTheme());
    window.addEventListener('keydown', (event) => this.panelKey(event));
    window.addEventListener('pagehide', stopShortcutRecording);
    window.addEventListener('scroll', pinDocument);
    window.addEventListener(OPEN_PANEL_EVENT, (event) => {
      const id = panelOf((event as CustomEvent<unknown>).detail as string);
      if (id) this.showPanel(id, true);
    });
    // A capture could not read the user's own font or arrow: the native side
    // words the request to import it again.
    void listen('editor-asset-reimport-required', (message) => {
      if (typeof message === 'string' && message !== '') this.notice(message, true);
    });
    document.addEventListener('visibilitychange', () => this.refreshUsage());
    // Counts change the moment a capture, recognition or recording is made.
    void listen('usage-statistics-changed', () => this.refreshUsage());
  }

  // A message the desktop could not show as a notification arrives in the
  // address; it stays until the user closes it. Refusals and results come
  // this way alike, so it is shown in the plain style.
  private showToldNotice(): void {
    const told = new URLSearchParams(location.search).get('notice');
    if (!told) return;
    this.notice(told, false, true);
    history.replaceState(null, '', location.pathname);
  }

  private async resolveLanguage(): Promise<void> {
    this.language = languageOf(await invoke('get_interface_language').catch(() => this.document.interfaceLanguage));
    this.recovery = await (invoke('get_preferences_recovery') as Promise<Json>).then(recoveryOf, () => undefined);
  }

  private applyTheme(): void {
    const theme = resolveTheme(this.savedTheme, matchMedia('(prefers-color-scheme: dark)').matches);
    document.documentElement.dataset.theme = theme;
    document.documentElement.style.colorScheme = theme;
    document.documentElement.style.background = '';
    try {
      this.store.setItem(THEME_KEY, theme);
    } catch {
      // The first paint then follows the system.
    }
  }

  private value = (path: Path): Json | undefined => valueAt(this.document, path);

  private context(): ControlContext {
    return {
      language: this.language,
      value: this.value,
      change: (path, value) => this.change(path, value),
      invoke,
      notifyError: (message) => this.notice(message, true),
      refresh: () => this.rebuild(),
    };
  }

  private change(path: Path, value: Json): Promise<SaveOutcome | undefined> {
    // The file could not be read: the native side refuses every write until
    // it is repaired, so the controls go back to the values in force and the
    // banner's reason is told in one notice that stays.
    if (this.recovery) {
      this.rebuild();
      this.notice(text('recoveryRefused', this.language), true, true);
      return Promise.resolve({ kind: 'failed', record: undefined, message: text('recoveryRefused', this.language) });
    }
    this.document = withValue(this.document, path, value);
    this.saver.edits.set(path, value);
    this.refreshEnabled();
    if (this.noticeTimer !== undefined) window.clearTimeout(this.noticeTimer);
    return this.saver.save();
  }

  private async settled(outcome: SaveOutcome): Promise<void> {
    if (this.noticeTimer !== undefined) window.clearTimeout(this.noticeTimer);
    this.noticeTimer = undefined;
    if (outcome.kind === 'failed') {
      // The system's text (an "os error" and its number) is for whoever
      // looks into it, behind Details.
      this.notice(text('saveFailed', this.language), true, true, outcome.message);
      return;
    }
    this.document = this.saver.edits.applyTo(outcome.record);
    const languageChanged = outcome.record.interfaceLanguage !== this.savedLanguage;
    const themeChanged = outcome.record.interfaceTheme !== this.savedTheme;
    this.savedLanguage = outcome.record.interfaceLanguage;
    this.savedTheme = outcome.record.interfaceTheme;
    if (themeChanged) this.applyTheme();
    if (languageChanged) {
      await this.resolveLanguage();
      this.rebuild();
      return;
    }
    document.querySelector('.vx-notice.is-error')?.remove();  // what it reported is behind us
    this.noticeTimer = window.setTimeout(() => this.notice(text('saved', this.language), false), SAVED_NOTICE_DELAY_MS);
  }

  // ---- building -------------------------------------------------------------

  private build(): void {
    try {
      this.store.setItem(LANGUAGE_KEY, this.language);
    } catch {
      // Nothing to store in.
    }
    document.documentElement.lang = this.language;
    document.title = text('title', this.language);
    const sidebar = this.sidebar();
    const workspace = h('main', { class: 'vx-workspace', id: 'workspace', tabindex: '-1' });
    const notices = h('div', { class: 'vx-notices', id: 'notices', 'aria-live': 'polite' });
    const shell = h('div', { class: 'vx-shell' + (this.sidebarCollapsed ? ' is-collapsed' : '') }, sidebar, workspace, notices);
    this.root.replaceChildren(shell);
    this.showPanel(this.panel, false);
  }

  private rebuild(): void {
    const scroll = document.getElementById('workspace')?.scrollTop ?? 0;
    const focused = document.activeElement?.id;
    this.build();
    const workspace = document.getElementById('workspace');
    if (workspace) workspace.scrollTop = scroll;
    if (focused) document.getElementById(focused)?.focus({ preventScroll: true });
  }

  private sidebar(): HTMLElement {
    const nav = h('nav', { class: 'vx-nav', role: 'tablist', 'aria-orientation': 'vertical', 'aria-label': text('settings', this.language) });
    for (const panel of PANELS_CONTENT) {
      // A name on hover only when the bar shows icons alone: beside its
      // label a tooltip only hangs over the next item.
      const tab = h('button', { type: 'button', role: 'tab', class: 'vx-tab', id: 'tab-' + panel.id, 'data-panel': panel.id,
        'aria-controls': 'workspace', title: this.sidebarCollapsed ? text(panel.title, this.language) : undefined },
        svgIcon(panel.icon), h('span', { class: 'vx-tab-label' }, text(panel.title, this.language)));
      tab.addEventListener('click', () => this.showPanel(panel.id, true));
      tab.addEventListener('keydown', (event) => this.tabKey(event, panel.id));
      nav.append(tab);
    }
    const toggle = h('button', { type: 'button', class: 'vx-collapse', id: 'sidebar-toggle',
      'aria-label': text(this.sidebarCollapsed ? 'expand' : 'collapse', this.language), 'aria-expanded': String(!this.sidebarCollapsed) },
      svgIcon(this.sidebarCollapsed ? 'M9 6l6 6-6 6' : 'M15 6l-6 6 6 6'));
    toggle.addEventListener('click', () => {
      this.sidebarCollapsed = !this.sidebarCollapsed;
      this.rebuild();
      document.getElementById('sidebar-toggle')?.focus();
    });
    return h('aside', { class: 'vx-sidebar' },
      h('div', { class: 'vx-brand' }, h('span', { class: 'vx-logo', 'aria-hidden': 'true' }, 'V'), h('span', { class: 'vx-brand-name' }, 'Vexlo')),
      nav, h('div', { class: 'vx-spacer' }), toggle);
  }

  private tabKey(event: KeyboardEvent, id: PanelId): void {
    const ids = PANELS_CONTENT.map((p) => p.id);
    const at = ids.indexOf(id);
    const go = (next: number) => {
      event.preventDefault();
      const target = ids[(next + ids.length) % ids.length];
      this.showPanel(target, true);
      document.getElementById('tab-' + target)?.focus();
    };
    if (event.key === 'ArrowDown') go(at + 1);
    else if (event.key === 'ArrowUp') go(at - 1);
    else if (event.key === 'Home') go(0);
    else if (event.key === 'End') go(ids.length - 1);
  }

  // Ctrl+1 … Ctrl+9 open the panels in sidebar order, with the focus at the
  // top of the panel so Tab walks its controls.
  private panelKey(event: KeyboardEvent): void {
    if (!event.ctrlKey || event.altKey || event.shiftKey || event.metaKey) return;
    const digit = /^Digit([1-9])$/.exec(event.code);
    if (!digit) return;
    event.preventDefault();
    this.showPanel(PANELS_CONTENT[Number(digit[1]) - 1].id, true);
    document.getElementById('workspace')?.focus();
  }

  private showPanel(id: PanelId, remember: boolean): void {
    if (id !== this.panel) this.clearNotices();
    this.panel = id;
    if (remember) rememberPanel(this.store, id);
    for (const tab of document.querySelectorAll<HTMLElement>('.vx-tab')) {
      const on = tab.dataset.panel === id;
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
    }
    const workspace = document.getElementById('workspace');
    if (!workspace) return;
    const panel = PANELS_CONTENT.find((p) => p.id === id) ?? PANELS_CONTENT[0];
    const ctx = this.context();
    const body = h('div', { class: 'vx-panel', id: 'panel-' + panel.id, role: 'tabpanel', 'aria-labelledby': 'tab-' + panel.id },
      h('h1', { class: 'vx-panel-title' }, text(panel.title, this.language)));
    if (this.recovery) body.append(this.recoveryBanner(this.recovery));
    const interrupted = h('div', { id: 'interrupted-slot' });
    body.append(interrupted);
    for (const section of panel.sections) {
      const card = h('section', { class: 'vx-card' });
      if (panel.sections.length > 1 || section.title !== panel.title)
        card.append(h('h2', { class: 'vx-card-title' }, text(section.title, this.language)));
      if (section.hint) card.append(h('p', { class: 'vx-card-hint' }, text(section.hint, this.language)));
      for (const field of section.fields) {
        const el = field.kind === 'usage' ? h('div', { id: 'usage-slot' }) : control(field, ctx);
        if (el) card.append(el);
      }
      body.append(card);
    }
    workspace.replaceChildren(body);
    // What became of a recovered recording stays until it is read and closed.
    void mountInterrupted(interrupted, ctx, (message) => this.notice(message, false, true));
    workspace.scrollTop = 0;
    pinDocument();
    this.refreshEnabled();
    this.refreshUsage();
  }

  private recoveryBanner(info: RecoveryInfo): HTMLElement {
    return h('div', { class: 'vx-banner vx-banner-warning', role: 'alert', id: 'settings-recovery' },
      h('strong', { class: 'vx-banner-title' }, text('recoveryTitle', this.language)),
      h('dl', { class: 'vx-banner-facts' },
        h('dt', {}, text('recoveryFile', this.language)), h('dd', { class: 'vx-mono', id: 'settings-recovery-file' }, info.file),
        h('dt', {}, text('recoveryReason', this.language)),
        h('dd', { id: 'settings-recovery-reason' }, info.reason,
          info.detail ? h('div', { class: 'vx-mono vx-muted', id: 'settings-recovery-detail' }, info.detail) : null)),
      h('p', {}, text('recoveryChoice', this.language)));
  }

  private refreshEnabled(): void {
    for (const field of allFields()) {
      if (!field.enabledWhen || field.unavailable) continue;
      const row = document.querySelector<HTMLElement>(`[data-field="${field.id}"]`);
      if (!row) continue;
      const on = fieldEnabled(field, this.value);
      row.classList.toggle('is-disabled', !on);
      for (const input of row.querySelectorAll<HTMLInputElement | HTMLSelectElement | HTMLButtonElement>('input, select, button'))
        input.disabled = !on;
    }
  }

  private refreshUsage(): void {
    if (this.usageTimer !== undefined) window.clearTimeout(this.usageTimer);
    this.usageTimer = undefined;
    const slot = document.getElementById('usage-slot');
    if (!slot || document.visibilityState === 'hidden') return;
    // Laid out again only when the figures read differently: the same
    // numbers every five seconds cost the window a layout and a paint each.
    const show = (summary: Json | null) => {
      const seen = `${this.language}:${JSON.stringify(summary)}`;
      if (slot.dataset.shown === seen && slot.firstChild) return;
      slot.dataset.shown = seen;
      slot.replaceChildren(renderUsage(summary, this.language));
    };
    void (invoke('get_usage_statistics') as Promise<Json>).then(
      (summary) => show(summary),
      () => show(null),
    ).finally(() => {
      if (document.getElementById('usage-slot') === slot) this.usageTimer = window.setTimeout(() => this.refreshUsage(), USAGE_REFRESH_MS);
    });
  }

  // ---- notices --------------------------------------------------------------

  private clearNotices(): void {
    if (this.noticeTimer !== undefined) window.clearTimeout(this.noticeTimer);
    this.noticeTimer = undefined;
    if (this.hideTimer !== undefined) window.clearTimeout(this.hideTimer);
    this.hideTimer = undefined;
    document.getElementById('notices')?.replaceChildren();
  }

  private notice(message: string, error: boolean, keep = false, detail = ''): void {
    const area = document.getElementById('notices');
    if (!area) return;
    if (this.noticeTimer !== undefined) window.clearTimeout(this.noticeTimer);
    this.noticeTimer = undefined;
    if (this.hideTimer !== undefined) window.clearTimeout(this.hideTimer);
    this.hideTimer = undefined;
    const close = h('button', { type: 'button', class: 'vx-icon-button', 'aria-label': text('dismiss', this.language) }, '×');
    const note = h('div', { class: 'vx-notice' + (error ? ' is-error' : ''), role: error ? 'alert' : 'status', id: 'notice' },
      h('span', { class: 'vx-notice-text' }, message,
        detail ? h('details', { class: 'vx-notice-details' }, h('summary', {}, text('noticeDetails', this.language)),
          h('div', { class: 'vx-mono' }, detail)) : null), close);
    close.addEventListener('click', () => note.remove());
    area.replaceChildren(note);
    if (!keep) this.hideTimer = window.setTimeout(() => note.remove(), error ? ERROR_NOTICE_SHOWN_MS : SAVED_NOTICE_SHOWN_MS);
  }
}

export function fieldEnabled(field: Field, value: (path: Path) => Json | undefined): boolean {
  if (field.unavailable) return false;
  return field.enabledWhen ? field.enabledWhen(value) : true;
}

export function recoveryOf(value: Json): RecoveryInfo | undefined {
  if (!isObject(value) || typeof value.reason !== 'string') return undefined;
  return {
    file: typeof value.file === 'string' && value.file !== '' ? value.file : '—',
    reason: value.reason,
    detail: typeof value.detail === 'string' ? value.detail : '',
  };
}

function svgIcon(path: string): SVGSVGElement {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add('vx-icon');
  const p = document.createElementNS(ns, 'path');
  p.setAttribute('d', path);
  svg.append(p);
  return svg;
}

// Only the sidebar and the workspace scroll. A focus moved or a view
// scrolled into sight can still shift the document itself, which would
// carry the sidebar along and leave blank space below the page.
function pinDocument(): void {
  const root = document.scrollingElement;
  if (root && (root.scrollTop !== 0 || root.scrollLeft !== 0)) root.scrollTo(0, 0);
}
