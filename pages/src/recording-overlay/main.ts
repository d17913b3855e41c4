// Entry of the four recording windows; the window's label picks the screen:
// the countdown, the frame over the recorded area, the camera preview, or
// the control bar.
import '../styles/tokens.css';
import './overlay.css';
import { invoke, listen, windowLabel } from '../bridge';
import {
  IDLE, RuntimeOrder, TARGETS, countdownVisible, elapsedMs, formatElapsed, frameEditable, microphoneButton, nudgeFor,
  pauseButton, runtimeOf, screenFor, statusText, stopEnabled, targetSizes, type Runtime,
} from './model';
import { languageOf, text, type Language } from './texts';

let runtime: Runtime = IDLE;
let runtimeAt = performance.now();
let language: Language = 'ru';
const order = new RuntimeOrder();
const redraws: (() => void)[] = [];
const redraw = () => redraws.forEach((f) => f());

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls: string, parent: HTMLElement): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = cls;
  parent.appendChild(node);
  return node;
}

function applyTheme(theme: unknown): void {
  const dark = theme === 'dark' || (theme !== 'light' && matchMedia('(prefers-color-scheme: dark)').matches);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
}

function setRuntime(value: unknown): void {
  runtime = runtimeOf(value);
  runtimeAt = performance.now();
  redraw();
}

async function follow(): Promise<void> {
  await listen('video-runtime-changed', (payload) => {
    order.event();
    setRuntime(payload);
  });
  await listen('interface-language-changed', (payload) => {
    language = languageOf(payload);
    redraw();
  });
  invoke('get_interface_theme').then(applyTheme, () => applyTheme('system'));
  const ticket = order.ticket();
  const [rt, lang] = await Promise.allSettled([invoke('get_video_runtime'), invoke('get_interface_language')]);
  language = lang.status === 'fulfilled' ? languageOf(lang.value) : 'ru';
  if (rt.status === 'fulfilled' && order.current(ticket)) setRuntime(rt.value);
  redraw();
}

function countdownScreen(root: HTMLElement): void {
  const box = el('div', 'vx-rec-countdown', root);
  const digits = el('div', 'vx-rec-countdown-digits', box);
  const line = el('div', 'vx-rec-countdown-line', box);
  redraws.push(() => {
    box.hidden = !countdownVisible(runtime);
    digits.textContent = runtime.countdownRemaining === null ? '' : String(runtime.countdownRemaining);
    line.textContent = text('getReady', language);
  });
}

function frameScreen(root: HTMLElement): void {
  const frame = el('div', 'vx-rec-frame', root);
  frame.setAttribute('aria-label', text('frameLabel', language));
  const status = el('div', 'vx-rec-frame-status', frame);
  status.setAttribute('role', 'status');
  let busy = false;
  const run = (command: string, args: Record<string, unknown>) => {
    if (busy || !frameEditable(runtime)) return;
    busy = true;
    const ticket = order.ticket();
    invoke(command, args)
      .then(() => (status.textContent = ''))
      .catch(() => {
        if (order.current(ticket)) status.textContent = text('areaFailed', language);
      })
      .finally(() => (busy = false));
  };
  const targets = TARGETS.map(({ id, edge }) => {
    const target = el('button', `vx-rec-target vx-rec-target-${id}`, frame);
    target.dataset.edge = id;
    target.addEventListener('pointerdown', (e) => {
      if (e.button === 0) run('start_recording_region_gesture', { edge });
    });
    target.addEventListener('keydown', (e) => {
      const step = nudgeFor(edge, e.key, e.shiftKey);
      if (!step) return;
      e.preventDefault();
      run('nudge_recording_region', { edge, ...step });
    });
    return target;
  });
  const size = () => {
    const { corner, edge } = targetSizes(innerWidth, innerHeight, devicePixelRatio);
    frame.style.setProperty('--vx-rec-corner', `${Math.max(corner, 1)}px`);
    frame.style.setProperty('--vx-rec-edge', `${Math.max(edge, 1)}px`);
  };
  addEventListener('resize', size);
  size();
  redraws.push(() => {
    const editable = frameEditable(runtime);
    frame.classList.toggle('vx-rec-frame-editable', editable);
    for (const target of targets) {
      target.disabled = !editable;
      target.setAttribute('aria-hidden', String(!editable));
      target.tabIndex = editable ? 0 : -1;
    }
  });
}

function controlsScreen(root: HTMLElement): void {
  const bar = el('div', 'vx-rec-bar', root);
  const handle = el('div', 'vx-rec-handle', bar);
  const dot = el('span', 'vx-rec-dot', bar);
  const time = el('span', 'vx-rec-time', bar);
  const status = el('span', 'vx-rec-status', bar);
  const pause = el('button', 'vx-rec-button vx-rec-pause', bar);
  const mic = el('button', 'vx-rec-button vx-rec-mic', bar);
  const stop = el('button', 'vx-rec-button vx-rec-stop', bar);
  let pausing = false;
  let stopping = false;
  let stoppedAt: Runtime['phase'] | null = null;
  handle.addEventListener('pointerdown', (e) => {
    if (e.button === 0) invoke('start_recording_overlay_drag').catch(() => undefined);
  });
  pause.addEventListener('click', () => {
    pausing = true;
    redraw();
    invoke('set_video_recording_paused', { paused: runtime.phase !== 'paused' })
      .catch(() => undefined)
      .finally(() => {
        pausing = false;
        redraw();
      });
  });
  mic.addEventListener('click', () => {
    invoke('set_video_microphone_muted', { muted: !runtime.microphoneMuted }).catch(() => undefined);
  });
  stop.addEventListener('click', () => {
    if (stopping) return;
    stopping = true;
    stoppedAt = runtime.phase;
    redraw();
    invoke('stop_video_recording').catch(() => {
      stopping = false;
      redraw();
    });
  });
  redraws.push(() => {
    if (stopping && stoppedAt !== null && runtime.phase !== stoppedAt) stopping = false;
    handle.title = text('movePanel', language);
    handle.setAttribute('aria-label', text('movePanel', language));
    dot.hidden = runtime.phase === 'finalizing';
    bar.classList.toggle('vx-rec-busy', runtime.phase === 'finalizing' || stopping);
    time.textContent = formatElapsed(elapsedMs(runtime, performance.now() - runtimeAt));
    status.textContent = statusText(runtime, stopping, language);
    const p = pauseButton(runtime, pausing, stopping, language);
    pause.disabled = !p.enabled;
    pause.title = p.label;
    pause.setAttribute('aria-label', p.label);
    pause.classList.toggle('vx-rec-paused', runtime.phase === 'paused');
    const m = microphoneButton(runtime, language);
    mic.disabled = !m.enabled;
    mic.title = m.label;
    mic.setAttribute('aria-label', m.label);
    mic.classList.toggle('vx-rec-muted', runtime.microphoneMuted || !runtime.microphoneAvailable);
    stop.disabled = !stopEnabled(runtime, stopping);
    stop.title = text('stop', language);
    stop.setAttribute('aria-label', text('stop', language));
  });
  setInterval(() => {
    if (runtime.phase === 'recording' || runtime.phase === 'finalizing' || stopping) redraw();
  }, 250);
}

async function start(): Promise<void> {
  const label = windowLabel();
  const screen = screenFor(label);
  const root = el('main', `vx-rec vx-rec-${screen}`, document.body);
  if (screen === 'countdown') countdownScreen(root);
  else if (screen === 'frame') frameScreen(root);
  else if (screen === 'controls') controlsScreen(root);
  redraw();
  try {
    await follow();
    if (screen !== 'countdown') await invoke('mark_recording_overlay_ready');
  } catch {
    const status = document.querySelector('.vx-rec-status');
    if (status) status.textContent = text('panelError', language);
  }
}

void start();
