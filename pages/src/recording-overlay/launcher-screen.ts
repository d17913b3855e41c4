// The presentation launcher of the control bar's window, drawn in place of
// the bar. The page's shared parts (the camera, the teleprompter it holds,
// the language, the redraws and the settings' takers) come in by `ctx`.
import { invoke, listen } from '../bridge';
import { camerasOf, messageOf, type CameraController, type CameraDevice } from './camera';
import { text, type Language } from '../shared/recording-texts';
import { setButtonIcon } from './icons';
import {
  LAUNCHER_DEFAULT, METER_START, applyMenuSelection, audioDevicesOf, launcherFromRequest, launcherFromSettings,
  meterStep, microphoneNameOf, pickMicrophone, startArguments,
  type LauncherState, type MeterState,
} from './launcher';
import { teleprompterLabel, type TeleprompterLink } from './teleprompter-link';
import { el } from '../shared/dom';

// The teleprompter as the control bar holds it.
export interface HeldTeleprompter {
  link: TeleprompterLink;
  readonly busy: boolean;
  toggle(): void;
  prepare(): Promise<boolean>;
}

export interface LauncherScreenContext {
  camera: CameraController;
  language(): Language;
  redraw(): void;
  redraws: (() => void)[];
  settingsTakers: ((settings: unknown) => void)[];
  teleprompter: HeldTeleprompter;
}

// The presentation launcher in place of the bar: microphone, camera, their
// devices, source and countdown, start and close, all reachable by Tab; Esc
// closes it. The device, source and countdown menus come up in the menu
// window above or below the strip and report the choice back by an event.
type LauncherMenu = 'source' | 'countdown' | 'microphone' | 'camera';

export function launcherScreen(root: HTMLElement, bar: HTMLElement, ctx: LauncherScreenContext): void {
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
        ctx.redraw();
      },
      () => {
        cameras = [];
        camerasListed = false;
        ctx.redraw();
      },
    );
  };
  const openCamera = (deviceId: string) => {
    cameraBusy = true;
    ctx.redraw();
    ctx.camera
      .open(deviceId)
      .then(
        ({ fallback }) => {
          cameraOn = true;
          cameraTip = fallback ? text('cameraFallback', ctx.language()) : '';
        },
        (error: unknown) => {
          cameraOn = ctx.camera.opened !== null;
          cameraTip = messageOf(error);
        },
      )
      .finally(() => {
        cameraBusy = false;
        ctx.redraw();
      });
  };
  const releaseCamera = () => {
    cameraOn = false;
    cameraTip = '';
    void ctx.camera.release();
    ctx.redraw();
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
    if (pick.kind === 'unavailable') micTip = text('micUnavailable', ctx.language());
    if (pick.kind === 'unmatched') micTip = text('micUnmatched', ctx.language());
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
          ctx.redraw();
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
      ctx.redraw();
    }
  };

  // Closes the open menu; `native` also hides the menu window (a choice or
  // a dismissal has hidden it already).
  const closeMenus = (native: boolean) => {
    menuTicket += 1;
    if (openMenu !== null && native) invoke('hide_presentation_launcher_menu_window').catch(() => undefined);
    openMenu = null;
    ctx.redraw();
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
          language: ctx.language(),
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
    ctx.redraw();
  };

  // The chosen microphone by its name in the native list, which the bar
  // reads itself: the menu's label is not there before a choice is made.
  const nameMicrophone = () => {
    const chosen = state.microphoneDeviceId;
    invoke('list_video_audio_devices', { kind: 'microphone' }).then((reply) => {
      if (chosen !== state.microphoneDeviceId) return;
      const name = microphoneNameOf(chosen, audioDevicesOf(reply));
      micName = name ?? '';
      if (name === null) micTip = text('micUnavailable', ctx.language());
      ctx.redraw();
    }, () => undefined);
  };
  const show = (open: boolean) => {
    panel.hidden = !open;
    bar.hidden = open;
    if (open) {
      problem.textContent = '';
      ctx.camera.opacity = 1;
      ctx.camera.cropX = 50;
      ctx.camera.cropY = 50;
      loadCameras();
      nameMicrophone();
      void startMeter();
      mic.focus();
    } else {
      stopMeter();
      closeMenus(true);
    }
    ctx.redraw();
  };

  ctx.settingsTakers.push((settings) => {
    // A launcher already open holds the request's newer choice.
    if (!panel.hidden) return;
    state = launcherFromSettings(state, settings);
    ctx.redraw();
  });
  void listen('presentation-recording-launcher', (payload) => {
    state = launcherFromRequest(state, payload);
    ctx.teleprompter.link = { ...ctx.teleprompter.link, armed: state.teleprompterArmed, visible: state.teleprompterVisible };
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
    ctx.teleprompter.toggle();
  });
  mic.addEventListener('click', () => {
    state = { ...state, microphone: !state.microphone };
    void startMeter();
    ctx.redraw();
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
    if (ctx.teleprompter.link.armed && !(await ctx.teleprompter.prepare())) {
      starting = false;
      problem.textContent = text('teleprompterNotReady', ctx.language());
      startButton.title = problem.textContent;
      ctx.redraw();
      return;
    }
    show(false);
    if (cameraOn) ctx.camera.recordingStarts().catch(() => undefined);
    invoke('start_presentation_from_launcher', startArguments(state))
      .catch((error: unknown) => {
        show(true);
        if (cameraOn) ctx.camera.startMirror();
        const message = error instanceof Error ? error.message : String(error);
        startButton.title = message;
        problem.textContent = message;
      })
      .finally(() => {
        starting = false;
        ctx.redraw();
      });
  };

  ctx.redraws.push(() => {
    const prompterText = teleprompterLabel(ctx.teleprompter.link, ctx.language());
    prompterButton.title = prompterText;
    prompterButton.setAttribute('aria-label', prompterText);
    prompterButton.setAttribute('aria-pressed', String(ctx.teleprompter.link.armed));
    prompterButton.classList.toggle('vx-rec-muted', !ctx.teleprompter.link.armed);
    prompterButton.disabled = ctx.teleprompter.busy;
    panel.setAttribute('aria-label', text('launcherLabel', ctx.language()));
    const micLabel = !state.microphone
      ? text('micOff', ctx.language())
      : text(meterState === 'clipping' ? 'micLoud' : meterState === 'active' ? 'micActive' : 'micSilent', ctx.language());
    mic.title = micTip && state.microphone ? `${micLabel}. ${micTip}` : micLabel;
    mic.setAttribute('aria-label', mic.title);
    mic.setAttribute('aria-pressed', String(state.microphone));
    mic.classList.toggle('vx-rec-muted', !state.microphone);
    setButtonIcon(mic, state.microphone ? 'microphone' : 'microphoneOff');
    mic.dataset.meter = state.microphone ? meterState : 'off';

    const cameraLabel = cameraTip || text(cameraOn ? 'cameraOn' : 'cameraOff', ctx.language());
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
      ? text('noCameras', ctx.language())
      : chosenCamera
        ? chosenCamera.name || chosenCamera.id
        : text('defaultCamera', ctx.language());
    cameraDevice.setAttribute('aria-label', `${text('camera', ctx.language())}: ${cameraDevice.textContent}`);
    cameraDevice.disabled = cameraBusy;
    cameraDevice.setAttribute('aria-disabled', String(noCamera));

    micDevice.textContent = state.microphoneDeviceId === '' || micName === '' ? text('defaultMicrophone', ctx.language()) : micName;
    micDevice.setAttribute('aria-label', `${text('microphone', ctx.language())}: ${micDevice.textContent}`);
    source.textContent = state.source === 'area' ? text('area', ctx.language()) : state.sourceTitle;
    source.setAttribute('aria-label', `${text('source', ctx.language())}: ${source.textContent}`);
    countdown.textContent =
      state.countdownSeconds === 0 ? text('noCountdown', ctx.language()) : text('seconds', ctx.language(), state.countdownSeconds);
    countdown.setAttribute('aria-label', `${text('countdown', ctx.language())}: ${countdown.textContent}`);
    for (const b of menuButtons) b.setAttribute('aria-expanded', String(openMenu === b.dataset.menu));

    startButton.textContent = text('startRecording', ctx.language());
    startButton.disabled = starting;
    close.title = text('close', ctx.language());
    setButtonIcon(close, 'close');
    close.setAttribute('aria-label', text('close', ctx.language()));
  });
}
