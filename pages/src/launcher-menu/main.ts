// The presentation launcher's drop-down menu in a window of its own: the
// native side hands it a request through `__VEXLO_PRESENTATION_MENU__`; a
// choice (click, Enter or Space) goes back to the launcher as an event and
// the window hides. Esc, or turning to another window, dismisses it.
import '../styles/tokens.css';
import '../styles/transparent-window.css';
import './menu.css';
import { emit, invoke } from '../bridge';
import {
  Generations, cameraSections, camerasOf, countdownSections, devicesOf, initialFocus, menuText, microphoneSections,
  moveFocus, requestOf, sourceSections, targetsOf, type MenuItem, type MenuRequest, type MenuSection,
} from './model';
import { el } from '../shared/dom';

declare global {
  interface Window {
    __VEXLO_PRESENTATION_MENU__?: (payload: unknown) => Promise<void>;
  }
}

const generations = new Generations();
let request: MenuRequest | null = null;
let dismissTimer = 0;

const root = document.createElement('main');
root.className = 'vx-menu';
root.setAttribute('role', 'menu');
document.body.appendChild(root);

function items(): HTMLButtonElement[] {
  return Array.from(root.querySelectorAll<HTMLButtonElement>('.vx-menu-item'));
}

function choose(item: MenuItem): void {
  if (!request) return;
  const menu = request.menu;
  request = null;
  void emit('presentation-launcher-menu-selected', { menu, value: item.value, label: item.label })
    .catch(() => undefined)
    .finally(() => invoke('hide_presentation_launcher_menu_window').catch(() => undefined));
}

function dismiss(): void {
  request = null;
  void emit('presentation-launcher-menu-dismissed').catch(() => undefined);
  invoke('hide_presentation_launcher_menu_window').catch(() => undefined);
}

function render(sections: MenuSection[]): void {
  root.replaceChildren();
  for (const section of sections) {
    const group = el('section', 'vx-menu-section', root);
    if (section.heading) {
      const h = el('h2', 'vx-menu-heading', group);
      h.textContent = section.heading;
    }
    if (section.items.length === 0 && section.empty) {
      const p = el('p', 'vx-menu-empty', group);
      p.textContent = section.empty;
    }
    const list = el('div', section.items.some((i) => i.card) ? 'vx-menu-cards' : 'vx-menu-list', group);
    for (const item of section.items) {
      const b = el('button', `vx-menu-item${item.card ? ' vx-menu-card' : ''}`, list);
      b.type = 'button';
      b.setAttribute('role', 'menuitemradio');
      b.setAttribute('aria-checked', String(item.selected));
      b.dataset.value = item.value;
      b.tabIndex = -1;
      if (item.card) {
        const picture = el('span', 'vx-menu-thumb', b);
        if (item.thumbnail?.startsWith('data:image/png;base64,')) {
          const img = el('img', '', picture);
          img.alt = '';
          img.src = item.thumbnail;
        }
      }
      const label = el('span', 'vx-menu-label', b);
      label.textContent = item.text;
      if (item.note) {
        const note = el('span', 'vx-menu-note', b);
        note.textContent = item.note;
      }
      b.addEventListener('click', () => choose(item));
    }
  }
  const all = items();
  const first = initialFocus(sections);
  if (first >= 0) {
    all[first].tabIndex = 0;
    all[first].focus();
  }
}

function loading(req: MenuRequest): void {
  document.documentElement.dataset.theme = req.theme;
  document.documentElement.lang = req.language;
  root.setAttribute('aria-label', menuText('menuLabel', req.language));
  root.dataset.menu = req.menu;
  root.replaceChildren();
  const p = el('p', 'vx-menu-empty', root);
  p.textContent = menuText('loading', req.language);
}

async function sectionsFor(req: MenuRequest): Promise<MenuSection[]> {
  switch (req.menu) {
    case 'countdown':
      return countdownSections(req);
    case 'microphone': {
      const reply = await invoke('list_video_audio_devices', { kind: 'microphone' }).catch(() => []);
      return microphoneSections(req, devicesOf(reply));
    }
    case 'source': {
      const reply = await invoke('list_presentation_capture_targets').then(targetsOf, () => null);
      return sourceSections(req, reply);
    }
    case 'camera': {
      const reply = await invoke('list_recording_cameras').then(camerasOf, () => null);
      return cameraSections(req, reply);
    }
  }
}

window.__VEXLO_PRESENTATION_MENU__ = async (payload: unknown) => {
  clearTimeout(dismissTimer);
  const generation = generations.next();
  const req = requestOf(payload);
  request = req;
  loading(req);
  const sections = await sectionsFor(req);
  if (generations.current(generation)) render(sections);
};

addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    e.preventDefault();
    dismiss();
    return;
  }
  const all = items();
  const at = all.indexOf(document.activeElement as HTMLButtonElement);
  const next = moveFocus(Math.max(at, 0), all.length, e.key);
  if (next === null) return;
  e.preventDefault();
  all.forEach((b, i) => (b.tabIndex = i === next ? 0 : -1));
  all[next].focus();
});

// Turning to another window closes the menu at once; the launcher hears of
// it a moment later, unless a new menu came in meanwhile.
addEventListener('blur', () => {
  if (!request) return;
  const generation = generations.next();
  request = null;
  invoke('hide_presentation_launcher_menu_window').catch(() => undefined);
  dismissTimer = window.setTimeout(() => {
    if (generations.current(generation)) void emit('presentation-launcher-menu-dismissed').catch(() => undefined);
  }, 120);
});
