// Which panel the settings window opens on, and where it is remembered.

export const PANELS = ['home', 'general', 'quick', 'capture', 'video', 'stitch', 'gallery', 'preferences', 'editor'] as const;
export type PanelId = (typeof PANELS)[number];

// A screen of the page asks for another panel (the panel id as detail).
export const OPEN_PANEL_EVENT = 'vexlo-open-panel';
// A screen of the page changed the files in the output folders (a recording
// recovered under its finished name): the gallery reads its list again.
export const MEDIA_CHANGED_EVENT = 'vexlo-media-changed';

export const TAB_KEY = 'vexlo-settings-tab';
export const OLD_TAB_KEY = 'morvanik-settings-tab';
export const LANGUAGE_KEY = 'vexlo-resolved-language-v1';
export const THEME_KEY = 'vexlo-resolved-theme-v1';

// The part of local storage the page uses; tests hand in a map.
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

// Older names of panels that now live under another id.
export function panelOf(name: string | null | undefined): PanelId | undefined {
  if (!name) return undefined;
  if (name === 'toolbar' || name === 'styles') return 'stitch';
  return (PANELS as readonly string[]).includes(name) ? (name as PanelId) : undefined;
}

// The older edition's key is carried over once: copied when the new key is
// absent, and removed either way so it never wins later.
export function migrateRememberedPanel(store: KeyValueStore): void {
  const old = store.getItem(OLD_TAB_KEY);
  if (old === null) return;
  if (store.getItem(TAB_KEY) === null) store.setItem(TAB_KEY, old);
  store.removeItem(OLD_TAB_KEY);
}

// The query's `settingsTab` first, then the remembered panel, else home.
export function initialPanel(search: string, store: KeyValueStore): PanelId {
  const fromQuery = panelOf(new URLSearchParams(search).get('settingsTab'));
  if (fromQuery) return fromQuery;
  let remembered: string | null = null;
  try {
    migrateRememberedPanel(store);
    remembered = store.getItem(TAB_KEY);
  } catch {
    // Storage switched off: open on home.
  }
  return panelOf(remembered) ?? 'home';
}

export function rememberPanel(store: KeyValueStore, panel: PanelId): void {
  try {
    store.setItem(TAB_KEY, panel);
  } catch {
    // Nothing to remember with.
  }
}
