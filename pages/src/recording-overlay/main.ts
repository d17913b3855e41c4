// Entry of the four recording windows; the window's label picks the screen:
// the countdown, the frame over the recorded area, the camera preview, or
// the control bar.
import '../styles/tokens.css';
import '../styles/transparent-window.css';
import './overlay.css';
import { emit, invoke, listen, windowLabel, type CommandName, invokeNamed } from '../bridge';
import { CameraController, camerasOf, messageOf, type CameraDevice } from './camera';
import { cameraPreviewScreen } from './camera-preview';
import {
  IDLE, RuntimeOrder, TARGETS, countdownVisible, elapsedMs, formatElapsed, frameEditable, microphoneButton, nextRedrawMs,
  nudgeFor, pauseButton, runtimeOf, screenFor, statusText, stopEnabled, targetSizes, type Runtime,
} from './model';
import { languageOf, text, type Language } from './texts';
import { setButtonIcon } from './icons';
import {
  LAUNCHER_DEFAULT, METER_START, applyMenuSelection, audioDevicesOf, launcherFromRequest, launcherFromSettings,
  meterStep, microphoneNameOf, pickMicrophone, startArguments,
  type LauncherState, type MeterState,
} from './launcher';
import {
  TELEPROMPTER_OFF, linkFromReply, preparedOf, teleprompterLabel, teleprompterStep, type TeleprompterLink,
} from './teleprompter-link';
import { el } from '../shared/dom';
import { quickCameraRearmed, quickCameraWanted, settingsCameraOf, webcamEditsOf } from './quick-camera';

let runtime: Runtime = IDLE;
// The control bar's camera; the other screens never open it.
const camera = new CameraController({
  invoke: (command, args) => invokeNamed(command, args ?? {}),
  emit: (event, payload) => void emit(event, (payload ?? null) as never).catch(() => undefined),
  store: (() => {
    try {
      return localStorage;
    } catch {
      return null;
    }
  })(),
  log: (message) => console.warn(message),
  attached: () => (runtime.mode === 'presentation' ? showWebcamInPresentation() : undefined),
});

// A presentation's camera is in its project: the presentation's edits turn
// its webcam picture on, and the settings window hears it once they are
// saved. A project that cannot be read or saved keeps its edits.
async function showWebcamInPresentation(): Promise<void> {
  try {
    const edits = webcamEditsOf(await invoke('get_presentation_project'));
    if (!edits) return;
    await invoke('update_presentation_project', { edits });
    void emit('presentation-project-webcam-attached', null).catch(() => undefined);
  } catch (error) {
    console.warn('presentation webcam edits', error);
  }
}
let runtimeAt = performance.now();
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
    invoke('hide_recording_teleprompter').then(
      () => {
        prompter = { ...prompter, armed: false, visible: false };
        void emit('recording-teleprompter-visibility-changed', { armed: false, visible: false }).catch(() => undefined);
        redraw();
      },
      (error: unknown) => console.warn('hide_recording_teleprompter', error),
    );
}

function setRuntime(value: unknown): void {
  const from = runtime.phase;
  runtime = runtimeOf(value);
  if (holdsTeleprompter) followTeleprompter(from, runtime.phase);
  runtimeAt = performance.now();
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
    setTimeout(beat, nextRedrawMs(runtime, elapsedMs(runtime, performance.now() - runtimeAt)));
  };
  beat();
}

// The presentation launcher in place of the bar: microphone, camera, their
// devices, source and countdown, start and close, all reachable by Tab; Esc
// closes it. The device, source and countdown menus come up in the menu
// window above or below the strip and report the choice back by an event.
type LauncherMenu = 'source' | 'countdown' | 'microphone' | 'camera';

function launcherScreen(root: HTMLElement, bar: HTMLElement): void {
  const panel = el('form', 'vx-rec-launcher', root);
  // The hand-off surface finds the strip in its copy by this id.
  panel.id = 'recording-launcher';
  panel.hidden = true;
  const mic = el('button', 'vx-rec-button vx-rec-launcher-mic', panel);
  mic.type = 'button';
  const menuButton = (menu: LauncherMenu, cls: string) => {
    const b = el('button', `vx-rec-launcher-menu ${cls}`, panel);
    b.type = 'button';
    b.dataset.menu = menu;
    b.setAttribute('aria-haspopup', 'menu');
    b.setAttribute('aria-expanded', 'false');
    return b;
  };
  const micDevice = menuButton('microphone', 'vx-rec-launcher-microphone');
  const cameraButton = el('button', 'vx-rec-button vx-rec-launcher-camera', panel);
  cameraButton.type = 'button';
  const cameraDevice = menuButton('camera', 'vx-rec-launcher-camera-device');
  const prompterButton = el('button', 'vx-rec-button vx-rec-teleprompter vx-rec-launcher-teleprompter', panel);
  prompterButton.type = 'button';
  const source = menuButton('source', 'vx-rec-launcher-source');
  const countdown = menuButton('countdown', 'vx-rec-launcher-countdown');
  const menuButtons = [micDevice, cameraDevice, source, countdown];
  const startButton = el('button', 'vx-rec-launcher-start', panel);
  startButton.type = 'submit';
  const close = el('button', 'vx-rec-button vx-rec-launcher-close', panel);
  close.type = 'button';
  const problem = el('div', 'vx-rec-launcher-problem', panel);
  problem.setAttribute('role', 'alert');
  let state: LauncherState = LAUNCHER_DEFAULT;
  let starting = false;
  let meterState: MeterState = 'off';
  let stopMeter: () => void = () => undefined;
  let openMenu: LauncherMenu | null = null;
  let menuTicket = 0;
  let micName = '';
  let micTip = '';
  let meterTicket = 0;
  let cameraOn = false;
  let cameraBusy = false;
  let cameraTip = '';
  let cameras: CameraDevice[] = [];
  let camerasListed = false;

  const loadCameras = () => {
    invoke('list_recording_cameras').then(
      (reply) => {
        cameras = camerasOf(reply);
        camerasListed = true;
        redraw();
      },
      () => {
        cameras = [];
        camerasListed = false;
        redraw();
      },
    );
  };
  const openCamera = (deviceId: string) => {
    cameraBusy = true;
    redraw();
    camera
      .open(deviceId)
      .then(
        ({ fallback }) => {
          cameraOn = true;
          cameraTip = fallback ? text('cameraFallback', language) : '';
        },
        (error: unknown) => {
          cameraOn = camera.opened !== null;
          cameraTip = messageOf(error);
        },
      )
      .finally(() => {
        cameraBusy = false;
        redraw();
      });
  };
  const releaseCamera = () => {
    cameraOn = false;
    cameraTip = '';
    void camera.release();
    redraw();
  };

  // The browser input of the chosen native microphone, by its name in the
  // native list; null when it cannot be opened (the tip says why).
  const meterInput = async (): Promise<MediaTrackConstraints | null> => {
    const raw: MediaTrackConstraints = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
    micTip = '';
    if (state.microphoneDeviceId === '') return raw;
    const native = audioDevicesOf(await invoke('list_video_audio_devices', { kind: 'microphone' }).catch(() => []));
    const inputs = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput');
    const pick = pickMicrophone(state.microphoneDeviceId, native, inputs.map((d) => d.label));
    if (pick.kind === 'unavailable') micTip = text('micUnavailable', language);
    if (pick.kind === 'unmatched') micTip = text('micUnmatched', language);
    if (pick.kind === 'browser' || pick.kind === 'unmatched') micName = pick.name;
    return pick.kind === 'browser' ? { ...raw, deviceId: { exact: inputs[pick.index].deviceId } } : null;
  };

  const startMeter = async () => {
    stopMeter();
    meterState = state.microphone ? 'silent' : 'off';
    const ticket = (meterTicket += 1);
    if (!state.microphone || !navigator.mediaDevices?.getUserMedia) return;
    try {
      const audio = await meterInput();
      if (audio === null || ticket !== meterTicket) return;
      const stream = await navigator.mediaDevices.getUserMedia({ audio });
      if (ticket !== meterTicket) {
        stream.getTracks().forEach((t) => t.stop());
        return;
      }
      const context = new AudioContext();
      const analyser = context.createAnalyser();
      analyser.fftSize = 1024;
      analyser.smoothingTimeConstant = 0;
      context.createMediaStreamSource(stream).connect(analyser);
      const samples = new Float32Array(analyser.fftSize);
      let meter = METER_START;
      let frame = 0;
      const tick = (now: number) => {
        analyser.getFloatTimeDomainData(samples);
        const next = meterStep(meter, samples, now);
        meter = next.meter;
        if (next.state !== meterState) {
          meterState = next.state;
          redraw();
        }
        frame = requestAnimationFrame(tick);
      };
      frame = requestAnimationFrame(tick);
      stopMeter = () => {
        cancelAnimationFrame(frame);
        stream.getTracks().forEach((t) => t.stop());
        void context.close();
        stopMeter = () => undefined;
      };
    } catch {
      meterState = 'silent';
    } finally {
      redraw();
    }
  };

  // Closes the open menu; `native` also hides the menu window (a choice or
  // a dismissal has hidden it already).
  const closeMenus = (native: boolean) => {
    menuTicket += 1;
    if (openMenu !== null && native) invoke('hide_presentation_launcher_menu_window').catch(() => undefined);
    openMenu = null;
    redraw();
  };

  const showMenu = async (menu: LauncherMenu) => {
    const wasOpen = openMenu === menu;
    closeMenus(true);
    if (wasOpen) return;
    const ticket = menuTicket;
    try {
      const direction = await invoke('resolve_presentation_launcher_menu_direction', { menu });
      if (ticket !== menuTicket) return;
      await invoke('show_presentation_launcher_menu_window', {
        payload: {
          menu,
          direction: typeof direction === 'string' ? direction : 'down',
          theme: document.documentElement.dataset.theme === 'dark' ? 'dark' : 'light',
          language,
          selectedSource: state.source,
          selectedMicrophone: state.microphoneDeviceId,
          selectedCamera: state.cameraDeviceId,
          countdown: state.countdownSeconds,
        },
      });
      if (ticket !== menuTicket) return;
      openMenu = menu;
    } catch {
      openMenu = null;
    }
    redraw();
  };

  // The chosen microphone by its name in the native list, which the bar
  // reads itself: the menu's label is not there before a choice is made.
  const nameMicrophone = () => {
    const chosen = state.microphoneDeviceId;
    invoke('list_video_audio_devices', { kind: 'microphone' }).then((reply) => {
      if (chosen !== state.microphoneDeviceId) return;
      const name = microphoneNameOf(chosen, audioDevicesOf(reply));
      micName = name ?? '';
      if (name === null) micTip = text('micUnavailable', language);
      redraw();
    }, () => undefined);
  };
  const show = (open: boolean) => {
    panel.hidden = !open;
    bar.hidden = open;
    if (open) {
      problem.textContent = '';
      camera.opacity = 1;
      camera.cropX = 50;
      camera.cropY = 50;
      loadCameras();
      nameMicrophone();
      void startMeter();
      mic.focus();
    } else {
      stopMeter();
      closeMenus(true);
    }
    redraw();
  };

  settingsTakers.push((settings) => {
    // A launcher already open holds the request's newer choice.
    if (!panel.hidden) return;
    state = launcherFromSettings(state, settings);
    redraw();
  });
  void listen('presentation-recording-launcher', (payload) => {
    state = launcherFromRequest(state, payload);
    prompter = { ...prompter, armed: state.teleprompterArmed, visible: state.teleprompterVisible };
    show(true);
  });
  void listen('presentation-launcher-menu-selected', (payload) => {
    const p = (payload ?? {}) as { menu?: unknown; value?: unknown; label?: unknown };
    state = applyMenuSelection(state, { menu: String(p.menu ?? ''), value: p.value, label: p.label });
    if (p.menu === 'microphone') {
      micName = typeof p.label === 'string' ? p.label : '';
      void startMeter();
    }
    if (p.menu === 'camera') openCamera(state.cameraDeviceId);
    const back = menuButtons.find((b) => b.dataset.menu === openMenu);
    closeMenus(false);
    back?.focus();
  });
  void listen('presentation-launcher-menu-dismissed', () => closeMenus(false));
  for (const b of menuButtons)
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      if (b.getAttribute('aria-disabled') === 'true') return;
      void showMenu(b.dataset.menu as LauncherMenu);
    });
  panel.addEventListener('click', () => {
    if (openMenu !== null) closeMenus(true);
  });
  cameraButton.addEventListener('click', () => {
    if (cameraBusy || cameraButton.getAttribute('aria-disabled') === 'true') return;
    if (cameraOn) releaseCamera();
    else openCamera(state.cameraDeviceId);
  });
  void listen('presentation-camera-preview-release', () => releaseCamera());
  prompterButton.addEventListener('click', (e) => {
    e.stopPropagation();
    closeMenus(true);
    toggleTeleprompter();
  });
  mic.addEventListener('click', () => {
    state = { ...state, microphone: !state.microphone };
    void startMeter();
    redraw();
  });
  const cancel = () => {
    show(false);
    releaseCamera();
    invoke('cancel_presentation_launcher').catch(() => undefined);
  };
  close.addEventListener('click', cancel);
  panel.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      cancel();
    }
  });
  panel.addEventListener('submit', (e) => {
    e.preventDefault();
    if (starting) return;
    starting = true;
    closeMenus(true);
    void begin();
  });
  const begin = async () => {
    if (prompter.armed && !(await prepareTeleprompter())) {
      starting = false;
      problem.textContent = text('teleprompterNotReady', language);
      startButton.title = problem.textContent;
      redraw();
      return;
    }
    show(false);
    if (cameraOn) camera.recordingStarts().catch(() => undefined);
    invoke('start_presentation_from_launcher', startArguments(state))
      .catch((error: unknown) => {
        show(true);
        if (cameraOn) camera.startMirror();
        const message = error instanceof Error ? error.message : String(error);
        startButton.title = message;
        problem.textContent = message;
      })
      .finally(() => {
        starting = false;
        redraw();
      });
  };

  redraws.push(() => {
    const prompterText = teleprompterLabel(prompter, language);
    prompterButton.title = prompterText;
    prompterButton.setAttribute('aria-label', prompterText);
    prompterButton.setAttribute('aria-pressed', String(prompter.armed));
    prompterButton.classList.toggle('vx-rec-muted', !prompter.armed);
    prompterButton.disabled = prompterBusy;
    panel.setAttribute('aria-label', text('launcherLabel', language));
    const micLabel = !state.microphone
      ? text('micOff', language)
      : text(meterState === 'clipping' ? 'micLoud' : meterState === 'active' ? 'micActive' : 'micSilent', language);
    mic.title = micTip && state.microphone ? `${micLabel}. ${micTip}` : micLabel;
    mic.setAttribute('aria-label', mic.title);
    mic.setAttribute('aria-pressed', String(state.microphone));
    mic.classList.toggle('vx-rec-muted', !state.microphone);
    setButtonIcon(mic, state.microphone ? 'microphone' : 'microphoneOff');
    mic.dataset.meter = state.microphone ? meterState : 'off';

    const cameraLabel = cameraTip || text(cameraOn ? 'cameraOn' : 'cameraOff', language);
    cameraButton.title = cameraLabel;
    cameraButton.setAttribute('aria-label', cameraLabel);
    cameraButton.setAttribute('aria-pressed', String(cameraOn));
    cameraButton.classList.toggle('vx-rec-muted', !cameraOn);
    setButtonIcon(cameraButton, cameraOn ? 'camera' : 'cameraOff');
    // No camera at all: nothing to turn on or choose, and the device button
    // says so instead of naming a default camera that does not exist. Both
    // stay in the keyboard's order, so the strip's stops do not shift.
    const noCamera = camerasListed && cameras.length === 0 && !cameraOn;
    cameraButton.disabled = cameraBusy;
    cameraButton.setAttribute('aria-disabled', String(noCamera));
    const chosenCamera = cameras.find((c) => c.id === state.cameraDeviceId);
    cameraDevice.textContent = noCamera
      ? text('noCameras', language)
      : chosenCamera
        ? chosenCamera.name || chosenCamera.id
        : text('defaultCamera', language);
    cameraDevice.setAttribute('aria-label', `${text('camera', language)}: ${cameraDevice.textContent}`);
    cameraDevice.disabled = cameraBusy;
    cameraDevice.setAttribute('aria-disabled', String(noCamera));

    micDevice.textContent = state.microphoneDeviceId === '' || micName === '' ? text('defaultMicrophone', language) : micName;
    micDevice.setAttribute('aria-label', `${text('microphone', language)}: ${micDevice.textContent}`);
    source.textContent = state.source === 'area' ? text('area', language) : state.sourceTitle;
    source.setAttribute('aria-label', `${text('source', language)}: ${source.textContent}`);
    countdown.textContent =
      state.countdownSeconds === 0 ? text('noCountdown', language) : text('seconds', language, state.countdownSeconds);
    countdown.setAttribute('aria-label', `${text('countdown', language)}: ${countdown.textContent}`);
    for (const b of menuButtons) b.setAttribute('aria-expanded', String(openMenu === b.dataset.menu));

    startButton.textContent = text('startRecording', language);
    startButton.disabled = starting;
    close.title = text('close', language);
    setButtonIcon(close, 'close');
    close.setAttribute('aria-label', text('close', language));
  });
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
    void camera.follow(phase);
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
    launcherScreen(root, root.querySelector('.vx-rec-bar') as HTMLElement);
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
