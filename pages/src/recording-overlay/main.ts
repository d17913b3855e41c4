// Entry of the four recording windows; the window's label picks the screen:
// the countdown, the frame over the recorded area, the camera preview, or
// the control bar.
import '../styles/tokens.css';
import '../styles/transparent-window.css';
import '../shared/recording-overlay.css';
import { emit, invoke, listen, windowLabel, type CommandName, invokeNamed } from '../bridge';
import { CameraController } from './camera';
import { cameraPreviewScreen } from './camera-preview';
import {
  IDLE, RuntimeOrder, TARGETS, countdownVisible, formatElapsed, frameEditable, microphoneButton, nextRedrawMs,
  nudgeFor, pauseButton, runtimeOf, screenFor, statusText, stopEnabled, targetSizes, type Runtime,
} from '../shared/recording-model';
import { languageOf, text, type Language } from '../shared/recording-texts';
import { STOPPED_CLOCK, clockMs, followRuntime, type BarClock } from '../shared/recording-bar-clock';
import { setButtonIcon } from './icons';
import {
  TELEPROMPTER_FINISHED, TELEPROMPTER_OFF, hideForFinish, linkFromReply, preparedOf, teleprompterLabel, teleprompterStep,
  type TeleprompterLink,
} from './teleprompter-link';
import { el } from '../shared/dom';
import { launcherScreen } from './launcher-screen';
import { quickCameraRearmed, quickCameraWanted, settingsCameraOf, webcamEditsOf } from './quick-camera';

let runtime: Runtime = IDLE;
// The control bar's camera; the other screens never open it.
const camera = new CameraController({
  invoke,
  emit: (event, payload) => void emit(event, (payload ?? null) as never).catch(() => undefined),
  store: (() => {
    try {
      return localStorage;
    } catch {
      return null;
    }
  })(),
  log: (message) => console.warn(message),
  attached: (_, webcamPath) => (runtime.mode === 'presentation' ? showWebcamInPresentation(webcamPath) : undefined),
});

// A presentation's camera is in its project: the presentation's edits turn
// its webcam picture on, from the file `webcamPath`, and the settings
// window hears it once they are saved. A project that cannot be read or
// saved keeps its edits.
async function showWebcamInPresentation(webcamPath: string): Promise<void> {
  try {
    const edits = webcamEditsOf(await invoke('get_presentation_project'), webcamPath);
    if (!edits) return;
    await invoke('update_presentation_project', { edits });
    void emit('presentation-project-webcam-attached', null).catch(() => undefined);
  } catch (error) {
    console.warn('presentation webcam edits', error);
  }
}
let clock: BarClock = STOPPED_CLOCK;
let language: Language = 'ru';
const order = new RuntimeOrder();
const redraws: (() => void)[] = [];
const redraw = () => redraws.forEach((f) => f());

function applyTheme(theme: unknown): void {
  const dark = theme === 'dark' || (theme !== 'light' && matchMedia('(prefers-color-scheme: dark)').matches);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
}

// The teleprompter as the control bar and the launcher hold it; only the
// control bar's window acts on the phases.
let prompter: TeleprompterLink = TELEPROMPTER_OFF;
let prompterBusy = false;
let holdsTeleprompter = false;
// The control bar's parts that take their start values from the settings.
const settingsTakers: ((settings: unknown) => void)[] = [];

function tellTeleprompter(): void {
  void emit('recording-teleprompter-visibility-changed', { armed: prompter.armed, visible: prompter.visible }).catch(
    () => undefined,
  );
}

function toggleTeleprompter(): void {
  if (prompterBusy) return;
  prompterBusy = true;
  redraw();
  invoke('toggle_recording_teleprompter')
    .then((reply) => {
      prompter = linkFromReply(prompter, reply);
      tellTeleprompter();
    })
    .catch((error: unknown) => console.warn('toggle_recording_teleprompter', error))
    .finally(() => {
      prompterBusy = false;
      redraw();
    });
}

async function prepareTeleprompter(): Promise<boolean> {
  try {
    const ready = preparedOf(await invoke('prepare_recording_teleprompter_for_capture'));
    prompter = { ...prompter, prepared: ready };
    return ready;
  } catch {
    prompter = { ...prompter, prepared: false };
    return false;
  }
}

function followTeleprompter(from: Runtime['phase'], to: Runtime['phase']): void {
  const step = teleprompterStep(prompter, from, to);
  if (step === 'prepare') void prepareTeleprompter();
  else if (step === 'clear') prompter = { ...prompter, prepared: false };
  else if (step === 'hide')
    void hideForFinish(
      () => invoke('hide_recording_teleprompter'),
      (state) => emit('recording-teleprompter-visibility-changed', state),
    ).then((failure) => {
      if (failure !== null) console.warn('hide_recording_teleprompter', failure);
      prompter = { ...prompter, ...TELEPROMPTER_FINISHED };
      redraw();
    });
}

function setRuntime(value: unknown): void {
  const from = runtime.phase;
  runtime = runtimeOf(value);
  if (holdsTeleprompter) followTeleprompter(from, runtime.phase);
  clock = followRuntime(clock, runtime, performance.now());
  redraw();
}

async function follow(): Promise<void> {
  await listen('video-runtime-changed', (payload) => {
    order.event();
    setRuntime(payload);
  });
  await listen('recording-teleprompter-visibility-changed', (payload) => {
    prompter = linkFromReply(prompter, payload);
    redraw();
  });
  // Every save of the settings announces the language: the bar reads the
  // settings again, for the devices chosen in them.
  await listen('interface-language-changed', (payload) => {
    language = languageOf(payload);
    if (holdsTeleprompter) void invoke('get_settings').then((s) => settingsTakers.forEach((take) => take(s)), () => undefined);
    redraw();
  });
  invoke('get_interface_theme').then(applyTheme, () => applyTheme('system'));
  const ticket = order.ticket();
  const [rt, lang, settings] = await Promise.allSettled([
    invoke('get_video_runtime'),
    invoke('get_interface_language'),
    holdsTeleprompter ? invoke('get_settings') : Promise.resolve(null),
  ]);
  language = lang.status === 'fulfilled' ? languageOf(lang.value) : 'ru';
  if (settings.status === 'fulfilled') settingsTakers.forEach((take) => take(settings.value));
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
  const run = (command: CommandName, args: Record<string, unknown>) => {
    if (busy || !frameEditable(runtime)) return;
    busy = true;
    const ticket = order.ticket();
    invokeNamed(command, args)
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
  const prompterButton = el('button', 'vx-rec-button vx-rec-teleprompter', bar);
  const stop = el('button', 'vx-rec-button vx-rec-stop', bar);
  prompterButton.addEventListener('click', toggleTeleprompter);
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
    time.textContent = formatElapsed(clockMs(clock, performance.now()));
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
    setButtonIcon(mic, runtime.microphoneMuted || !runtime.microphoneAvailable ? 'microphoneOff' : 'microphone');
    const prompterText = teleprompterLabel(prompter, language);
    prompterButton.title = prompterText;
    prompterButton.setAttribute('aria-label', prompterText);
    prompterButton.setAttribute('aria-pressed', String(prompter.visible));
    prompterButton.disabled = prompterBusy || runtime.phase === 'finalizing';
    stop.disabled = !stopEnabled(runtime, stopping);
    stop.title = text('stop', language);
    stop.setAttribute('aria-label', text('stop', language));
  });
  const beat = () => {
    if (runtime.phase === 'recording' || runtime.phase === 'finalizing' || stopping) redraw();
    setTimeout(beat, nextRedrawMs(runtime, clockMs(clock, performance.now())));
  };
  beat();
}

// The control bar's camera follows the recording's phases, the preview's
// events and an update's close of the camera.
function controlsCamera(launcher: HTMLElement): void {
  let phase = runtime.phase;
  // The camera of the Video settings, which a quick recording takes.
  let chosen = '';
  let tried = false;
  settingsTakers.push((settings) => (chosen = settingsCameraOf(settings)));
  redraws.push(() => {
    if (runtime.phase === phase) return;
    phase = runtime.phase;
    if (quickCameraRearmed(phase)) tried = false;
    if (quickCameraWanted(runtime, chosen, camera.opened !== null, tried)) {
      tried = true;
      camera.open(chosen).catch((error: unknown) => camera.failBeforeStart(error));
    }
    void camera.follow(phase, runtime.mode === 'quick');
    // The recording is over and the launcher is not back: the camera goes
    // once its recording is attached (the release waits behind it).
    const over = phase === 'ready' || phase === 'recoverableError' || phase === 'idle';
    if (over && launcher.hidden) void camera.release();
  });
  void listen('recording-camera-preview-answer', (payload) => void camera.answer(payload));
  void listen('recording-camera-preview-painted', (payload) => void camera.painted(payload).catch(() => undefined));
  void listen('recording-camera-preview-settings', (payload) => void camera.settings(payload).catch(() => undefined));
  void listen('updater-recording-camera-close', (payload) => void camera.updateClose(payload));
  void listen('updater-recording-camera-rollback', (payload) => void camera.updateRollback(payload));
}

async function start(): Promise<void> {
  const label = windowLabel();
  const screen = screenFor(label);
  const root = el('main', `vx-rec vx-rec-${screen}`, document.body);
  if (screen === 'countdown') countdownScreen(root);
  else if (screen === 'frame') frameScreen(root);
  else if (screen === 'camera') cameraPreviewScreen(root, () => language, redraws);
  else if (screen === 'controls') {
    holdsTeleprompter = true;
    controlsScreen(root);
    launcherScreen(root, root.querySelector('.vx-rec-bar') as HTMLElement, {
      camera,
      language: () => language,
      redraw,
      redraws,
      settingsTakers,
      teleprompter: {
        get link() {
          return prompter;
        },
        set link(link: TeleprompterLink) {
          prompter = link;
        },
        get busy() {
          return prompterBusy;
        },
        toggle: toggleTeleprompter,
        prepare: prepareTeleprompter,
      },
    });
    controlsCamera(root.querySelector('.vx-rec-launcher') as HTMLElement);
  }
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
