// Entry of the quick-access window ("quick-overlay"): the orb and, open,
// the ring of actions around it. The states and timing live in the
// controller; this file draws and wires the DOM.
import '../styles/tokens.css';
import './orb.css';
import './quick-overlay.css';
import { invoke, listen, type Json } from '../bridge';
import { QuickOverlay, TIMING, type QuickView, type State } from './controller';
import { ACTION_ICONS, icon, orbFace, svg } from './icons';
import {
  BAND_INNER, BAND_OUTER, CHIP_RADIUS, RAIL_RADIUS, placeTooltip, polar, ringActions, ringStep, sectorPath, slices,
  type ActionId, type Layout, type Payload,
} from './model';
import { actionDescription, actionLabel, text } from './texts';

const root = document.documentElement;
const stage = document.createElement('div');
stage.className = 'vx-qo';
const band = svg('svg', { class: 'vx-qo-band', 'aria-hidden': 'true' }) as SVGSVGElement;
const rail = document.createElement('div');
rail.className = 'vx-qo-rail';
const ring = document.createElement('div');
ring.className = 'vx-qo-ring';
ring.setAttribute('role', 'menu');
const orb = document.createElement('button');
orb.type = 'button';
orb.className = 'vx-qo-orb';
orb.id = 'quick-orb';
orb.setAttribute('aria-haspopup', 'menu');
orb.setAttribute('aria-expanded', 'false');
orb.append(orbFace());
const tip = document.createElement('div');
tip.className = 'vx-qo-tip';
tip.setAttribute('role', 'tooltip');
tip.id = 'quick-tip';
tip.hidden = true;
stage.append(band, rail, ring, orb, tip);
document.body.append(stage);

let payload: Payload | undefined;
let layout: Layout | undefined;
let state: State = 'collapsed';
let tipTimer: ReturnType<typeof setTimeout> | undefined;
let openedByKey = false;

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function placeOrb(): void {
  if (!layout) return;
  const open = state === 'expanded' || state === 'closing';
  const x = open ? layout.originX : 32;
  const y = open ? layout.originY : 32;
  stage.style.setProperty('--vx-qo-x', `${x}px`);
  stage.style.setProperty('--vx-qo-y', `${y}px`);
  stage.dataset.dock = layout.dockEdge ?? '';
}

function drawRing(animate: boolean): void {
  if (!payload || !layout) return;
  const actions = ringActions(payload.actions);
  const cut = slices(actions.length, layout);
  band.replaceChildren();
  for (const s of cut) band.append(svg('path', { d: sectorPath(layout.originX, layout.originY, BAND_INNER, BAND_OUTER, s), class: 'vx-qo-slice' }));
  const leaving = animate ? [...ring.querySelectorAll<HTMLElement>('.vx-qo-action')].filter((b) => !actions.includes(b.dataset.action as ActionId)) : [];
  for (const old of leaving) {
    old.classList.add('is-leaving');
    old.tabIndex = -1;
    setTimeout(() => old.remove(), TIMING.ringFade);
  }
  const kept = new Set(leaving);
  for (const b of ring.querySelectorAll<HTMLElement>('.vx-qo-action')) if (!kept.has(b)) b.remove();
  actions.forEach((action, i) => {
    const at = polar(layout!.originX, layout!.originY, CHIP_RADIUS, cut[i].centre);
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'vx-qo-action';
    button.id = 'quick-action-' + action;
    button.dataset.action = action;
    button.setAttribute('role', 'menuitem');
    button.style.left = `${at.x}px`;
    button.style.top = `${at.y}px`;
    button.style.setProperty('--vx-qo-i', String(i));
    const disabled = controller.isDisabled(action);
    button.setAttribute('aria-disabled', String(disabled));
    button.classList.toggle('is-disabled', disabled);
    button.setAttribute('aria-label', actionLabel(action, payload!.interfaceLanguage));
    button.append(icon(ACTION_ICONS[action], 'vx-qo-icon'));
    button.addEventListener('click', () => void controller.run(action));
    button.addEventListener('pointerenter', () => armTip(button, action));
    button.addEventListener('pointerleave', hideTip);
    button.addEventListener('focus', () => armTip(button, action));
    button.addEventListener('blur', hideTip);
    button.addEventListener('keydown', (e) => ringKey(e, i));
    ring.append(button);
  });
  rail.style.setProperty('--vx-qo-rail', `${RAIL_RADIUS * 2}px`);
  syncTabStops();
}

function syncTabStops(): void {
  const open = state === 'expanded';
  for (const b of ring.querySelectorAll<HTMLButtonElement>('.vx-qo-action:not(.is-leaving)')) b.tabIndex = open ? 0 : -1;
}

function ringKey(event: KeyboardEvent, index: number): void {
  const buttons = [...ring.querySelectorAll<HTMLButtonElement>('.vx-qo-action:not(.is-leaving)')];
  const next = ringStep(event.key, index, buttons.length);
  if (next === null) return;
  event.preventDefault();
  buttons[next]?.focus();
}

function armTip(button: HTMLElement, action: ActionId): void {
  hideTip();
  tipTimer = setTimeout(() => {
    if (state !== 'expanded' || !payload || !layout) return;
    const busy = controller.isDisabled(action);
    tip.textContent = actionDescription(action, payload.interfaceLanguage) + (busy ? ` · ${text('busy', payload.interfaceLanguage)}` : '');
    tip.hidden = false;
    const r = button.getBoundingClientRect();
    const size = tip.getBoundingClientRect();
    const at = placeTooltip({ x: r.left, y: r.top, width: r.width, height: r.height }, { width: size.width, height: size.height },
      { width: innerWidth, height: innerHeight }, layout.dockEdge);
    tip.style.left = `${at.x}px`;
    tip.style.top = `${at.y}px`;
    tip.dataset.side = at.side;
    button.setAttribute('aria-describedby', tip.id);
  }, TIMING.tooltip);
}

function hideTip(): void {
  if (tipTimer !== undefined) clearTimeout(tipTimer);
  tipTimer = undefined;
  tip.hidden = true;
}

const view: QuickView = {
  render(p, l, s, animate) {
    payload = p;
    layout = l;
    state = s;
    root.lang = p.interfaceLanguage;
    root.dataset.activation = p.activation;
    orb.setAttribute('aria-label', text('orb', p.interfaceLanguage));
    ring.setAttribute('aria-label', text('ring', p.interfaceLanguage));
    placeOrb();
    drawRing(animate);
  },
  state(s, dragging) {
    const was = state;
    state = s;
    stage.dataset.state = s;
    stage.classList.toggle('is-dragging', dragging);
    orb.setAttribute('aria-expanded', String(s === 'expanded'));
    placeOrb();
    syncTabStops();
    if (s === 'expanded' && was !== 'expanded' && openedByKey) ring.querySelector<HTMLButtonElement>('.vx-qo-action')?.focus();
    if (s === 'collapsed' && ring.contains(document.activeElement)) orb.focus();
    if (s !== 'opening' && s !== 'expanded') openedByKey = false;
  },
  layout(l) {
    layout = l;
    placeOrb();
    drawRing(false);
  },
  idle(idle, opacity) {
    stage.classList.toggle('is-idle', idle);
    stage.style.setProperty('--vx-qo-idle', String(opacity / 100));
  },
  dockHidden(hidden) {
    stage.classList.toggle('is-dock-hidden', hidden);
  },
  surfaceHidden(hidden) {
    stage.classList.toggle('is-surface-hidden', hidden);
  },
  hideTooltip: hideTip,
  error(message) {
    if (message === null) delete root.dataset.error;
    else root.dataset.error = message;
  },
  pointerInside: () => root.matches(':hover'),
  theme(theme) {
    root.dataset.theme = theme;
    root.style.colorScheme = theme;
  },
};

const controller = new QuickOverlay(
  { invoke, frame, prefersDark: () => matchMedia('(prefers-color-scheme: dark)').matches, store: localStorage },
  view,
);

root.addEventListener('pointerenter', (e) => controller.pointerEnter(e.ctrlKey));
root.addEventListener('pointerleave', () => {
  hideTip();
  controller.pointerLeave();
});
root.addEventListener('pointermove', (e) => controller.pointerMove(e.ctrlKey, e.screenX, e.screenY));
orb.addEventListener('pointerdown', (e) => {
  if (e.button === 0) controller.orbPress(e.screenX, e.screenY);
});
addEventListener('pointerup', () => controller.orbRelease());
orb.addEventListener('click', (e) => {
  if (e.detail === 0) return;  // a key's click, handled below
  controller.orbClick(e.ctrlKey);
});
orb.addEventListener('keydown', (e) => {
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();
  openedByKey = true;
  controller.orbKey();
});
addEventListener('keydown', (e) => {
  if (e.key === 'Control') controller.ctrlPressed();
  else if (e.key === 'Escape') controller.escape();
});

interface QuickWindow {
  __VEXLO_QUICK_REFRESH__?: () => Promise<void>;
  __VEXLO_QUICK_LAYOUT__?: (layout: Json, animate?: boolean) => void;
}
const scope = window as unknown as QuickWindow;
scope.__VEXLO_QUICK_REFRESH__ = () => controller.refresh();
scope.__VEXLO_QUICK_LAYOUT__ = (record, animate) => controller.applyLayoutHook(record, animate === true);

void (async () => {
  await Promise.allSettled([
    listen('quick-overlay-ctrl-hover-request', () => controller.ctrlHoverRequest()),
    listen('quick-overlay-collapse-request', () => controller.collapseRequest()),
    listen('quick-overlay-native-collapsed', (p) => controller.nativeCollapsed(p)),
    listen('video-runtime-changed', (p) => controller.videoPhase(p)),
    listen('quick-overlay-opacity-preview', (p) => controller.previewOpacity(p)),
  ]);
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => void controller.refresh());
  await controller.refresh();
  stage.dataset.state = controller.state;
  root.dataset.ready = 'true';
})();
