// The presentation launcher of the control bar's window, drawn in place of
// the bar. The page's shared parts (the camera, the teleprompter it holds,
// the language, the redraws and the settings' takers) come in by `ctx`.
import { invoke, listen } from '../bridge';
import { camerasOf, type CameraController, type CameraDevice } from './camera';
import { text, type Language } from '../shared/recording-texts';
import { setButtonIcon } from './icons';
import {
  LAUNCHER_DEFAULT, METER_START, applyMenuSelection, audioDevicesOf, launcherFromRequest, launcherFromSettings,
  meterStep, microphoneNameOf, pickMicrophone, startArguments,
  type LauncherState, type MeterState,
} from './launcher';
import { teleprompterLabel, type TeleprompterLink } from './teleprompter-link';
import { el } from '../shared/dom';
import { errorText } from '../shared/error-text';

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
  const launcher = new Launcher(root, bar, ctx);
  launcher.wireEvents();
  launcher.wireControls();
  ctx.redraws.push(() => launcher.redraw());
}

class Launcher {
  private readonly panel: HTMLFormElement;
  private readonly mic: HTMLButtonElement;
  private readonly micDevice: HTMLButtonElement;
  private readonly cameraButton: HTMLButtonElement;
  private readonly cameraDevice: HTMLButtonElement;
  private readonly prompterButton: HTMLButtonElement;
  private readonly source: HTMLButtonElement;
  private readonly countdown: HTMLButtonElement;
  private readonly menuButtons: HTMLButtonElement[];
  private readonly startButton: HTMLButtonElement;
  private readonly close: HTMLButtonElement;
  private readonly problem: HTMLElement;
  private state: LauncherState = LAUNCHER_DEFAULT;
  private starting = false;
  private meterState: MeterState = 'off';
  private stopMeter: () => void = () => undefined;
  private openMenu: LauncherMenu | null = null;
  private menuTicket = 0;
  private micName = '';
  private micTip = '';
  private meterTicket = 0;
  private cameraOn = false;
  private cameraBusy = false;
  private cameraTip = '';
  private cameras: CameraDevice[] = [];
  private camerasListed = false;

  constructor(root: HTMLElement, private readonly bar: HTMLElement, private readonly ctx: LauncherScreenContext) {
    const panel = (this.panel = el('form', 'vx-rec-launcher', root));
    // The hand-off surface finds the strip in its copy by this id.
    panel.id = 'recording-launcher';
    panel.hidden = true;
    this.mic = el('button', 'vx-rec-button vx-rec-launcher-mic', panel);
    this.mic.type = 'button';
    const menuButton = (menu: LauncherMenu, cls: string) => {
      const b = el('button', `vx-rec-launcher-menu ${cls}`, panel);
      b.type = 'button';
      b.dataset.menu = menu;
      b.setAttribute('aria-haspopup', 'menu');
      b.setAttribute('aria-expanded', 'false');
      return b;
    };
    this.micDevice = menuButton('microphone', 'vx-rec-launcher-microphone');
    this.cameraButton = el('button', 'vx-rec-button vx-rec-launcher-camera', panel);
    this.cameraButton.type = 'button';
    this.cameraDevice = menuButton('camera', 'vx-rec-launcher-camera-device');
    this.prompterButton = el('button', 'vx-rec-button vx-rec-teleprompter vx-rec-launcher-teleprompter', panel);
    this.prompterButton.type = 'button';
    this.source = menuButton('source', 'vx-rec-launcher-source');
    this.countdown = menuButton('countdown', 'vx-rec-launcher-countdown');
    this.menuButtons = [this.micDevice, this.cameraDevice, this.source, this.countdown];
    this.startButton = el('button', 'vx-rec-launcher-start', panel);
    this.startButton.type = 'submit';
    this.close = el('button', 'vx-rec-button vx-rec-launcher-close', panel);
    this.close.type = 'button';
    this.problem = el('div', 'vx-rec-launcher-problem', panel);
    this.problem.setAttribute('role', 'alert');
  }

  private loadCameras(): void {
    invoke('list_recording_cameras').then(
      (reply) => {
        this.cameras = camerasOf(reply);
        this.camerasListed = true;
        this.ctx.redraw();
      },
      () => {
        this.cameras = [];
        this.camerasListed = false;
        this.ctx.redraw();
      },
    );
  }

  private openCamera(deviceId: string): void {
    const ctx = this.ctx;
    this.cameraBusy = true;
    ctx.redraw();
    ctx.camera
      .open(deviceId)
      .then(
        ({ fallback }) => {
          this.cameraOn = true;
          this.cameraTip = fallback ? text('cameraFallback', ctx.language()) : '';
        },
        (error: unknown) => {
          this.cameraOn = ctx.camera.opened !== null;
          this.cameraTip = errorText(error);
        },
      )
      .finally(() => {
        this.cameraBusy = false;
        ctx.redraw();
      });
  }

  private releaseCamera(): void {
    this.cameraOn = false;
    this.cameraTip = '';
    void this.ctx.camera.release();
    this.ctx.redraw();
  }

  // The browser input of the chosen native microphone, by its name in the
  // native list; null when it cannot be opened (the tip says why).
  private async meterInput(): Promise<MediaTrackConstraints | null> {
    const raw: MediaTrackConstraints = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
    const state = this.state;
    this.micTip = '';
    if (state.microphoneDeviceId === '') return raw;
    const native = audioDevicesOf(await invoke('list_video_audio_devices', { kind: 'microphone' }).catch(() => []));
    const inputs = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput');
    const pick = pickMicrophone(state.microphoneDeviceId, native, inputs.map((d) => d.label));
    if (pick.kind === 'unavailable') this.micTip = text('micUnavailable', this.ctx.language());
    if (pick.kind === 'unmatched') this.micTip = text('micUnmatched', this.ctx.language());
    if (pick.kind === 'browser' || pick.kind === 'unmatched') this.micName = pick.name;
    return pick.kind === 'browser' ? { ...raw, deviceId: { exact: inputs[pick.index].deviceId } } : null;
  }

  private async startMeter(): Promise<void> {
    this.stopMeter();
    this.meterState = this.state.microphone ? 'silent' : 'off';
    const ticket = (this.meterTicket += 1);
    if (!this.state.microphone || !navigator.mediaDevices?.getUserMedia) return;
    try {
      const audio = await this.meterInput();
      if (audio === null || ticket !== this.meterTicket) return;
      const stream = await navigator.mediaDevices.getUserMedia({ audio });
      if (ticket !== this.meterTicket) {
        stream.getTracks().forEach((t) => t.stop());
        return;
      }
      this.meter(stream);
    } catch {
      this.meterState = 'silent';
    } finally {
      this.ctx.redraw();
    }
  }

  // The level of the microphone's stream, read at every display frame
  // until the meter is stopped.
  private meter(stream: MediaStream): void {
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
      if (next.state !== this.meterState) {
        this.meterState = next.state;
        this.ctx.redraw();
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    this.stopMeter = () => {
      cancelAnimationFrame(frame);
      stream.getTracks().forEach((t) => t.stop());
      void context.close();
      this.stopMeter = () => undefined;
    };
  }

  // Closes the open menu; `native` also hides the menu window (a choice or
  // a dismissal has hidden it already).
  private closeMenus(native: boolean): void {
    this.menuTicket += 1;
    if (this.openMenu !== null && native) invoke('hide_presentation_launcher_menu_window').catch(() => undefined);
    this.openMenu = null;
    this.ctx.redraw();
  }

  private async showMenu(menu: LauncherMenu): Promise<void> {
    const wasOpen = this.openMenu === menu;
    this.closeMenus(true);
    if (wasOpen) return;
    const ticket = this.menuTicket;
    const state = this.state;
    try {
      const direction = await invoke('resolve_presentation_launcher_menu_direction', { menu });
      if (ticket !== this.menuTicket) return;
      await invoke('show_presentation_launcher_menu_window', {
        payload: {
          menu,
          direction: typeof direction === 'string' ? direction : 'down',
          theme: document.documentElement.dataset.theme === 'dark' ? 'dark' : 'light',
          language: this.ctx.language(),
          selectedSource: state.source,
          selectedMicrophone: state.microphoneDeviceId,
          selectedCamera: state.cameraDeviceId,
          countdown: state.countdownSeconds,
        },
      });
      if (ticket !== this.menuTicket) return;
      this.openMenu = menu;
    } catch {
      this.openMenu = null;
    }
    this.ctx.redraw();
  }

  // The chosen microphone by its name in the native list, which the bar
  // reads itself: the menu's label is not there before a choice is made.
  private nameMicrophone(): void {
    const chosen = this.state.microphoneDeviceId;
    invoke('list_video_audio_devices', { kind: 'microphone' }).then((reply) => {
      if (chosen !== this.state.microphoneDeviceId) return;
      const name = microphoneNameOf(chosen, audioDevicesOf(reply));
      this.micName = name ?? '';
      if (name === null) this.micTip = text('micUnavailable', this.ctx.language());
      this.ctx.redraw();
    }, () => undefined);
  }

  private show(open: boolean): void {
    const ctx = this.ctx;
    this.panel.hidden = !open;
    this.bar.hidden = open;
    if (open) {
      this.problem.textContent = '';
      ctx.camera.opacity = 1;
      ctx.camera.cropX = 50;
      ctx.camera.cropY = 50;
      this.loadCameras();
      this.nameMicrophone();
      void this.startMeter();
      this.mic.focus();
    } else {
      this.stopMeter();
      this.closeMenus(true);
    }
    ctx.redraw();
  }

  // What the program and the menu window tell the launcher.
  wireEvents(): void {
    const ctx = this.ctx;
    ctx.settingsTakers.push((settings) => {
      // A launcher already open holds the request's newer choice.
      if (!this.panel.hidden) return;
      this.state = launcherFromSettings(this.state, settings);
      ctx.redraw();
    });
    void listen('presentation-recording-launcher', (payload) => {
      this.state = launcherFromRequest(this.state, payload);
      ctx.teleprompter.link = { ...ctx.teleprompter.link, armed: this.state.teleprompterArmed, visible: this.state.teleprompterVisible };
      this.show(true);
    });
    void listen('presentation-launcher-menu-selected', (payload) => {
      const p = (payload ?? {}) as { menu?: unknown; value?: unknown; label?: unknown };
      this.state = applyMenuSelection(this.state, { menu: String(p.menu ?? ''), value: p.value, label: p.label });
      if (p.menu === 'microphone') {
        this.micName = typeof p.label === 'string' ? p.label : '';
        void this.startMeter();
      }
      if (p.menu === 'camera') this.openCamera(this.state.cameraDeviceId);
      const back = this.menuButtons.find((b) => b.dataset.menu === this.openMenu);
      this.closeMenus(false);
      back?.focus();
    });
    void listen('presentation-launcher-menu-dismissed', () => this.closeMenus(false));
  }

  // The strip's own buttons and keys.
  wireControls(): void {
    const { panel, cameraButton } = this;
    for (const b of this.menuButtons)
      b.addEventListener('click', (e) => {
        e.stopPropagation();
        if (b.getAttribute('aria-disabled') === 'true') return;
        void this.showMenu(b.dataset.menu as LauncherMenu);
      });
    panel.addEventListener('click', () => {
      if (this.openMenu !== null) this.closeMenus(true);
    });
    cameraButton.addEventListener('click', () => {
      if (this.cameraBusy || cameraButton.getAttribute('aria-disabled') === 'true') return;
      if (this.cameraOn) this.releaseCamera();
      else this.openCamera(this.state.cameraDeviceId);
    });
    void listen('presentation-camera-preview-release', () => this.releaseCamera());
    this.prompterButton.addEventListener('click', (e) => {
      e.stopPropagation();
      this.closeMenus(true);
      this.ctx.teleprompter.toggle();
    });
    this.mic.addEventListener('click', () => {
      this.state = { ...this.state, microphone: !this.state.microphone };
      void this.startMeter();
      this.ctx.redraw();
    });
    this.close.addEventListener('click', () => this.cancel());
    panel.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        this.cancel();
      }
    });
    panel.addEventListener('submit', (e) => {
      e.preventDefault();
      if (this.starting) return;
      this.starting = true;
      this.closeMenus(true);
      void this.begin();
    });
  }

  private cancel(): void {
    this.show(false);
    this.releaseCamera();
    invoke('cancel_presentation_launcher').catch(() => undefined);
  }

  private async begin(): Promise<void> {
    const ctx = this.ctx;
    if (ctx.teleprompter.link.armed && !(await ctx.teleprompter.prepare())) {
      this.starting = false;
      this.problem.textContent = text('teleprompterNotReady', ctx.language());
      this.startButton.title = this.problem.textContent;
      ctx.redraw();
      return;
    }
    this.show(false);
    if (this.cameraOn) ctx.camera.recordingStarts().catch(() => undefined);
    invoke('start_presentation_from_launcher', startArguments(this.state))
      .catch((error: unknown) => {
        this.show(true);
        if (this.cameraOn) ctx.camera.startMirror();
        const message = errorText(error);
        this.startButton.title = message;
        this.problem.textContent = message;
      })
      .finally(() => {
        this.starting = false;
        ctx.redraw();
      });
  }

  redraw(): void {
    const { ctx, prompterButton, state } = this;
    const prompterText = teleprompterLabel(ctx.teleprompter.link, ctx.language());
    prompterButton.title = prompterText;
    prompterButton.setAttribute('aria-label', prompterText);
    prompterButton.setAttribute('aria-pressed', String(ctx.teleprompter.link.armed));
    prompterButton.classList.toggle('vx-rec-muted', !ctx.teleprompter.link.armed);
    prompterButton.disabled = ctx.teleprompter.busy;
    this.panel.setAttribute('aria-label', text('launcherLabel', ctx.language()));
    const mic = this.mic;
    const micLabel = !state.microphone
      ? text('micOff', ctx.language())
      : text(this.meterState === 'clipping' ? 'micLoud' : this.meterState === 'active' ? 'micActive' : 'micSilent', ctx.language());
    mic.title = this.micTip && state.microphone ? `${micLabel}. ${this.micTip}` : micLabel;
    mic.setAttribute('aria-label', mic.title);
    mic.setAttribute('aria-pressed', String(state.microphone));
    mic.classList.toggle('vx-rec-muted', !state.microphone);
    setButtonIcon(mic, state.microphone ? 'microphone' : 'microphoneOff');
    mic.dataset.meter = state.microphone ? this.meterState : 'off';
    this.redrawCamera();
    this.redrawMenus();
    const { startButton, close } = this;
    startButton.textContent = text('startRecording', ctx.language());
    startButton.disabled = this.starting;
    close.title = text('close', ctx.language());
    setButtonIcon(close, 'close');
    close.setAttribute('aria-label', text('close', ctx.language()));
  }

  private redrawCamera(): void {
    const { ctx, cameraButton, cameraDevice, cameraOn, cameras, state } = this;
    const cameraLabel = this.cameraTip || text(cameraOn ? 'cameraOn' : 'cameraOff', ctx.language());
    cameraButton.title = cameraLabel;
    cameraButton.setAttribute('aria-label', cameraLabel);
    cameraButton.setAttribute('aria-pressed', String(cameraOn));
    cameraButton.classList.toggle('vx-rec-muted', !cameraOn);
    setButtonIcon(cameraButton, cameraOn ? 'camera' : 'cameraOff');
    // No camera at all: nothing to turn on or choose, and the device button
    // says so instead of naming a default camera that does not exist. Both
    // stay in the keyboard's order, so the strip's stops do not shift.
    const noCamera = this.camerasListed && cameras.length === 0 && !cameraOn;
    cameraButton.disabled = this.cameraBusy;
    cameraButton.setAttribute('aria-disabled', String(noCamera));
    const chosenCamera = cameras.find((c) => c.id === state.cameraDeviceId);
    cameraDevice.textContent = noCamera
      ? text('noCameras', ctx.language())
      : chosenCamera
        ? chosenCamera.name || chosenCamera.id
        : text('defaultCamera', ctx.language());
    cameraDevice.setAttribute('aria-label', `${text('camera', ctx.language())}: ${cameraDevice.textContent}`);
    cameraDevice.disabled = this.cameraBusy;
    cameraDevice.setAttribute('aria-disabled', String(noCamera));
  }

  private redrawMenus(): void {
    const { ctx, micDevice, source, countdown, state } = this;
    micDevice.textContent = state.microphoneDeviceId === '' || this.micName === '' ? text('defaultMicrophone', ctx.language()) : this.micName;
    micDevice.setAttribute('aria-label', `${text('microphone', ctx.language())}: ${micDevice.textContent}`);
    source.textContent = state.source === 'area' ? text('area', ctx.language()) : state.sourceTitle;
    source.setAttribute('aria-label', `${text('source', ctx.language())}: ${source.textContent}`);
    countdown.textContent =
      state.countdownSeconds === 0 ? text('noCountdown', ctx.language()) : text('seconds', ctx.language(), state.countdownSeconds);
    countdown.setAttribute('aria-label', `${text('countdown', ctx.language())}: ${countdown.textContent}`);
    for (const b of this.menuButtons) b.setAttribute('aria-expanded', String(this.openMenu === b.dataset.menu));
  }
}
