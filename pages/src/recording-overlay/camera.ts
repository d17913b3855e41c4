// The control bar's camera: opening the chosen camera in its preferred mode,
// the preview window's session (configuration, painted, settings, state),
// the recording of the camera beside a presentation, driven by the phases
// of the recording, and the camera's part in an update's close. The camera
// itself is opened, recorded and spooled by the native side; this module
// only decides when, in which order, and what the other windows are told.
// No DOM here: the page passes its bridge in.
import type { CommandName, Invoker } from '../bridge';
import { camerasOf, type CameraDevice, type CameraModeInfo } from '../shared/camera-devices';
import { errorText } from '../shared/error-text';

export { camerasOf, type CameraDevice, type CameraModeInfo } from '../shared/camera-devices';

export type Profile = 'economy' | 'high' | 'maximum';
export const PROFILES: readonly Profile[] = ['economy', 'high', 'maximum'];

export interface UpdateCloseRequest {
  operation: number;
  generation: number;
  challenge: string;
}

// The session description offered to the preview: the picture travels
// natively, so the description names that road, not a browser connection.
export const NATIVE_PICTURE_SDP = 'vexlo-native-camera-frames';

export const PREFERENCES_KEY = 'vexlo.presentation-camera-preferences.v1';

export const CAMERA_TEXTS = {
  preparing: 'Camera update close is preparing',
  reservation: 'Camera reservation cannot be resumed without its recorded bytes',
  endedEarly: 'Recording ended before camera startup; reservation retained',
  ownsMedia: 'Camera recording still owns native media',
} as const;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const wholeNumber = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

// An update's close or rollback request; null unless all three are there
// in their types.
export function closeRequestOf(payload: unknown): UpdateCloseRequest | null {
  if (!isRecord(payload)) return null;
  const { operation, generation, challenge } = payload;
  if (!wholeNumber(operation) || !wholeNumber(generation) || typeof challenge !== 'string') return null;
  return { operation, generation, challenge };
}

export const clampOpacity = (v: number) => Math.min(Math.max(v, 0.05), 1);
export const clampCrop = (v: number) => Math.min(Math.max(v, 0), 100);

export function profileOf(value: unknown): Profile | null {
  return typeof value === 'string' && (PROFILES as readonly string[]).includes(value) ? (value as Profile) : null;
}

export interface CameraPreference {
  mode?: string;
  profile?: string;
}

export interface PreferenceStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function readPreferences(store: PreferenceStore | null): Record<string, CameraPreference> {
  try {
    const parsed: unknown = JSON.parse(store?.getItem(PREFERENCES_KEY) ?? '{}');
    return isRecord(parsed) ? (parsed as Record<string, CameraPreference>) : {};
  } catch {
    return {};
  }
}

export function writePreference(store: PreferenceStore | null, device: string, preference: CameraPreference): void {
  const all = readPreferences(store);
  all[device || 'default'] = preference;
  try {
    store?.setItem(PREFERENCES_KEY, JSON.stringify(all));
  } catch {
    // A full or refused storage only loses the preference.
  }
}

// The stored mode of the device when the camera accepts it, else its first.
export function chooseMode(modes: readonly CameraModeInfo[], preference: CameraPreference | undefined): CameraModeInfo | null {
  return modes.find((m) => m.mode === preference?.mode) ?? modes[0] ?? null;
}

export function bitrateOf(mode: CameraModeInfo, profile: Profile): number {
  return mode.bitrates[PROFILES.indexOf(profile)];
}

// The preview takes the pointer except while the recording runs.
export function previewInteractive(phase: string): boolean {
  return phase !== 'countdown' && phase !== 'recording' && phase !== 'paused';
}

// Where a project keeps the camera's recording named `fileName`: its
// package's own media. Empty when the name is not known.
export function webcamPathIn(projectPath: unknown, fileName: string): string {
  if (typeof projectPath !== 'string' || projectPath === '' || fileName === '' || fileName.includes('/')) return '';
  return `${projectPath.replace(/\/+$/, '')}/media/owned/${fileName}`;
}

// The recording has ended, with its project ("ready") or without one.
const recordingOver = (phase: string) => phase === 'ready' || phase === 'recoverableError' || phase === 'idle';

export interface CameraPorts {
  invoke: Invoker;
  emit(event: string, payload: unknown): void;
  store: PreferenceStore | null;
  log(message: string): void;
  // The camera's recording is in the project at `projectPath`, as the file
  // `webcamPath` (empty when the stop did not name it).
  attached?(projectPath: unknown, webcamPath: string): Promise<void> | void;
}

type RecorderState = 'idle' | 'starting' | 'recording' | 'paused' | 'stopped' | 'done' | 'failed';

export interface OpenedCamera {
  deviceId: string;
  modes: CameraModeInfo[];
  mode: CameraModeInfo;
  profile: Profile;
}

export class CameraController {
  opened: OpenedCamera | null = null;
  opacity = 1;
  cropX = 50;
  cropY = 50;
  session = 0; // the preview's session number
  previewShown = false;
  phase = 'idle';
  recorder: RecorderState = 'idle';
  private spoolSession = 0;
  private totalBytes = 0;
  // The name the camera's recording takes among a project's media.
  private fileName = '';
  // The recording keeps no project by design (a quick one): its camera's
  // recording stays in the spool, which is no failure and no attachment.
  private keepsNoProject = false;
  private pendingEmitted = false;
  private freeze: UpdateCloseRequest | null = null;
  private work: Promise<void> = Promise.resolve();
  // Those waiting for the recorder to change (an update's close).
  private waiters: (() => void)[] = [];
  private modeRequests = 0;
  private offerOpen = 0;

  constructor(private readonly ports: CameraPorts) {}

  get frozen(): boolean {
    return this.freeze !== null;
  }

  // Runs camera work one piece at a time, in the order asked.
  private queue<T>(task: () => Promise<T>): Promise<T> {
    const run = this.work.then(task);
    this.work = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  }

  settled(): Promise<void> {
    return this.work;
  }

  // Opens `deviceId` (the default camera when empty) in its preferred mode
  // and starts the preview. A chosen camera that cannot be opened gives
  // way to the default one; the answer then says so.
  open(deviceId: string): Promise<{ fallback: boolean }> {
    return this.queue(async () => {
      if (this.freeze) throw new Error(CAMERA_TEXTS.preparing);
      const devices = camerasOf(await this.ports.invoke('list_recording_cameras'));
      let fallback = false;
      try {
        await this.openDevice(devices, deviceId);
      } catch (error) {
        if (deviceId === '') throw error;
        fallback = true;
        await this.openDevice(devices, '');
      }
      if (this.freeze) {
        // Opened after an update froze the camera: undone.
        await this.releaseNow();
        throw new Error(CAMERA_TEXTS.preparing);
      }
      this.startMirror();
      return { fallback };
    });
  }

  private async openDevice(devices: CameraDevice[], deviceId: string): Promise<void> {
    const device = deviceId === '' ? devices[0] : devices.find((d) => d.id === deviceId);
    if (!device) throw new Error('Camera not found');
    const preference = readPreferences(this.ports.store)[deviceId || 'default'];
    const mode = chooseMode(device.modes, preference);
    if (!mode) throw new Error('Camera offers no usable mode');
    await this.ports.invoke('open_recording_camera', { deviceId: device.id, mode: mode.mode });
    this.opened = {
      deviceId: deviceId === '' ? '' : device.id,
      modes: device.modes,
      mode,
      profile: profileOf(preference?.profile) ?? 'high',
    };
  }

  // Camera off, the launcher closed or the release event: the camera goes,
  // unless a recording holds it.
  release(): Promise<void> {
    return this.queue(async () => {
      if (this.recorderActive()) return;
      await this.releaseNow();
    });
  }

  private async releaseNow(): Promise<void> {
    this.stopMirror();
    if (!this.opened) return;
    this.opened = null;
    await this.ports.invoke('release_recording_camera');
  }

  private recorderActive(): boolean {
    return this.recorder === 'starting' || this.recorder === 'recording' || this.recorder === 'paused';
  }

  // A recorder runs, or its stream waits to be attached: native media is
  // still the recording's.
  private recorderHolds(): boolean {
    return this.recorderActive() || this.recorder === 'stopped';
  }

  private wake(): void {
    const waiting = this.waiters;
    this.waiters = [];
    for (const resume of waiting) resume();
  }

  // Waits while the recording holds the camera and `request` still holds
  // the freeze: the recorder stops and its attachment ends with the phases.
  private async untilRecorderEnds(request: UpdateCloseRequest): Promise<void> {
    while (this.recorderHolds() && this.freeze === request) {
      await new Promise<void>((resume) => this.waiters.push(resume));
      await this.settled();
    }
  }

  configuration(): Record<string, unknown> | null {
    if (!this.opened) return null;
    const { mode, profile, modes } = this.opened;
    return {
      sessionId: this.session,
      cameraModes: modes.map((m) => ({ mode: m.mode, label: m.label, bitrates: m.bitrates })),
      selectedMode: mode.mode,
      encodingProfile: profile,
      encodingBitrates: mode.bitrates,
      opacity: this.opacity,
      cropX: this.cropX,
      cropY: this.cropY,
    };
  }

  // A new preview session: the preview window takes the picture from the
  // native camera once it has the configuration.
  startMirror(): void {
    if (this.session > 0 && this.previewShown) this.stopMirror();
    this.session += 1;
    this.offerOpen = this.session;
    this.ports.emit('recording-camera-preview-offer', { sessionId: this.session, sdp: NATIVE_PICTURE_SDP });
    this.ports.emit('recording-camera-preview-configuration', this.configuration());
  }

  // The preview's answer: taken only for this session's open offer.
  answer(payload: unknown): boolean {
    const sessionId = isRecord(payload) ? payload.sessionId : undefined;
    if (sessionId !== this.session || this.offerOpen !== sessionId) return false;
    this.offerOpen = 0;
    return true;
  }

  stopMirror(): void {
    if (this.session === 0) return;
    const wasShown = this.previewShown;
    this.previewShown = false;
    this.ports.emit('recording-camera-preview-stop', { sessionId: this.session });
    this.ports.emit('recording-camera-preview-state', { sessionId: this.session, visible: false, opacity: 0, interactive: false });
    if (wasShown || this.opened) {
      this.ports.invoke('set_recording_camera_preview_interactive', { interactive: false }).catch(() => undefined);
      this.ports.invoke('hide_recording_camera_preview').catch(() => undefined);
    }
  }

  private emitState(): void {
    this.ports.emit('recording-camera-preview-state', {
      sessionId: this.session,
      visible: this.previewShown,
      opacity: this.previewShown ? this.opacity : 0,
      interactive: previewInteractive(this.phase),
    });
  }

  // The preview drew its first picture of `sessionId`.
  async painted(payload: unknown): Promise<void> {
    const sessionId = isRecord(payload) ? payload.sessionId : undefined;
    if (sessionId !== this.session || !this.opened || this.freeze) return;
    await this.ports.invoke('show_recording_camera_preview');
    if (sessionId !== this.session || !this.opened) return;
    this.previewShown = true;
    await this.ports.invoke('set_recording_camera_preview_interactive', { interactive: previewInteractive(this.phase) });
    this.emitState();
  }

  // The launcher starts a recording: the preview stays, without the pointer.
  async recordingStarts(): Promise<void> {
    if (!this.opened || !this.previewShown) return;
    await this.ports.invoke('set_recording_camera_preview_interactive', { interactive: false });
    await this.ports.invoke('show_recording_camera_preview');
  }

  // A choice made in the preview's toolbar.
  settings(payload: unknown): Promise<void> {
    if (!isRecord(payload) || payload.sessionId !== this.session || this.freeze || !this.opened) return Promise.resolve();
    if (typeof payload.opacity === 'number' && Number.isFinite(payload.opacity)) {
      this.opacity = clampOpacity(payload.opacity);
      this.emitState();
    }
    if (typeof payload.cropX === 'number' && Number.isFinite(payload.cropX)) this.cropX = clampCrop(payload.cropX);
    if (typeof payload.cropY === 'number' && Number.isFinite(payload.cropY)) this.cropY = clampCrop(payload.cropY);
    const wantsMode = typeof payload.cameraMode === 'string';
    const profile = profileOf(payload.encodingProfile);
    if (!wantsMode && !profile) return Promise.resolve();
    const request = ++this.modeRequests;
    return this.queue(async () => {
      const opened = this.opened;
      if (!opened || this.freeze) return;
      // The camera's mode is the device's format, which the recording's
      // encoder was started with: changing it would end that recording,
      // so a mode asked for while one runs is not applied.
      if (wantsMode && request === this.modeRequests && !this.recorderActive()) {
        const mode = opened.modes.find((m) => m.mode === payload.cameraMode);
        if (mode && mode.mode !== opened.mode.mode) {
          await this.ports.invoke('open_recording_camera', { deviceId: opened.deviceId, mode: mode.mode });
          opened.mode = mode;
        }
      }
      // The running recording keeps the rate it began with; the profile
      // taken now is the next recording's.
      if (profile) opened.profile = profile;
      writePreference(this.ports.store, opened.deviceId, { mode: opened.mode.mode, profile: opened.profile });
      this.ports.emit('recording-camera-preview-settings-applied', this.configuration());
    });
  }

  // Follows the recording's phase: start, pause, resume, stop, attach. A
  // quick recording (`quick`) has no project to attach to.
  follow(phase: string, quick = false): Promise<void> {
    const before = this.phase;
    this.phase = phase;
    if (this.recorder === 'idle') this.keepsNoProject = quick;
    if (before !== phase && this.previewShown && !this.freeze) {
      this.ports
        .invoke('set_recording_camera_preview_interactive', { interactive: previewInteractive(phase) })
        .catch(() => undefined);
      this.emitState();
    }
    if (phase === 'finalizing' || phase === 'ready' || phase === 'recoverableError') this.stopMirror();
    return this.queue(() => this.advance());
  }

  private fail(error: unknown): void {
    const message = errorText(error);
    this.recorder = 'failed';
    this.ports.log(`camera recording: ${message}`);
    // A quick recording told nothing while all went well; a failure of its
    // camera is told as the presentation's is.
    if (this.keepsNoProject) this.announcePending();
    if (this.pendingEmitted) this.ports.emit('nle-recording-webcam-attachment-failed', { message });
  }

  private async advance(): Promise<void> {
    try {
      await this.advanceSteps();
    } finally {
      this.wake();
    }
  }

  private async advanceSteps(): Promise<void> {
    try {
      for (;;) {
        const phase = this.phase;
        const live = phase === 'recording' || phase === 'paused';
        if (this.recorder === 'idle' && phase === 'recording' && this.opened && !this.freeze) {
          await this.startRecorder();
        } else if (this.recorder === 'recording' && phase === 'paused') {
          await this.ports.invoke('set_recording_camera_stream_paused', { paused: true });
          this.recorder = 'paused';
        } else if (this.recorder === 'paused' && phase === 'recording') {
          await this.ports.invoke('set_recording_camera_stream_paused', { paused: false });
          this.recorder = 'recording';
        } else if ((this.recorder === 'recording' || this.recorder === 'paused') && !live) {
          const stopped = (await this.ports.invoke('stop_recording_camera_stream')) as {
            totalBytes?: unknown;
            fileName?: unknown;
          };
          if (!wholeNumber(stopped?.totalBytes)) throw new Error('Camera write acknowledgement mismatch');
          this.totalBytes = stopped.totalBytes;
          this.fileName = typeof stopped.fileName === 'string' ? stopped.fileName : '';
          this.recorder = 'stopped';
        } else if (this.recorder === 'stopped' && recordingOver(phase)) {
          // A recording that failed or was cancelled has no project: the
          // core's refusal says so and keeps the spool for recovery, and
          // the windows hear it instead of waiting for the camera forever.
          await this.finalize();
        } else if ((this.recorder === 'done' || this.recorder === 'failed') && (phase === 'idle' || phase === 'countdown')) {
          // A new recording may take the camera again.
          this.recorder = 'idle';
          this.pendingEmitted = false;
          this.keepsNoProject = false;
        } else {
          return;
        }
      }
    } catch (error) {
      if (this.recorder === 'recording' || this.recorder === 'paused') {
        // The stream cannot go on; what it wrote stays in the spool.
        await this.ports.invoke('stop_recording_camera_stream').catch(() => undefined);
      }
      this.fail(error);
    }
  }

  private async finalize(): Promise<void> {
    const projectPath = await this.ports.invoke('recording_webcam_finalize', {
      sessionId: this.spoolSession,
      totalBytes: this.totalBytes,
    });
    this.recorder = 'done';
    // No project (a quick recording): the recording waits in the spool,
    // among the interrupted recordings, as it should.
    if (projectPath === '') return;
    this.ports.emit('nle-recording-webcam-attached', { projectPath });
    await this.ports.attached?.(projectPath, webcamPathIn(projectPath, this.fileName));
  }

  private announcePending(): void {
    if (this.pendingEmitted) return;
    this.pendingEmitted = true;
    this.ports.emit('nle-recording-webcam-pending', null);
  }

  // A camera that a recording asked for could not be opened: its recording
  // fails before it began, and the windows are told why.
  failBeforeStart(error: unknown): void {
    if (this.recorderActive()) return;
    this.announcePending();
    this.fail(error);
  }

  private async startRecorder(): Promise<void> {
    const opened = this.opened as OpenedCamera;
    if (!this.keepsNoProject) this.announcePending();
    this.fileName = '';
    this.recorder = 'starting';
    const begun = (await this.ports.invoke('recording_webcam_begin')) as { sessionId?: unknown; bytesWritten?: unknown };
    if (!isRecord(begun) || !wholeNumber(begun.sessionId) || begun.sessionId < 1 || begun.bytesWritten !== 0)
      throw new Error(CAMERA_TEXTS.reservation);
    this.spoolSession = begun.sessionId;
    if (this.phase !== 'recording' && this.phase !== 'paused') throw new Error(CAMERA_TEXTS.endedEarly);
    await this.ports.invoke('start_recording_camera_stream', {
      sessionId: this.spoolSession,
      mode: opened.mode.mode,
      profile: opened.profile,
    });
    this.recorder = 'recording';
  }

  // An update asks the camera to close: validated, frozen, every camera
  // work settled, a running recording's end and attachment awaited, and
  // the camera closed, then answered; any failure lifts the freeze and
  // nothing is answered.
  async updateClose(payload: unknown): Promise<boolean> {
    const request = closeRequestOf(payload);
    if (!request) return false;
    try {
      await this.ports.invoke('recording_webcam_update_close_validate', { ...request });
    } catch (error) {
      this.ports.log(`camera update close not confirmed: ${errorText(error)}`);
      return false;
    }
    this.freeze = request;
    try {
      await this.settled();
      await this.untilRecorderEnds(request);
      await this.queue(async () => {
        // Rolled back, or replaced, before the recording let go.
        if (this.freeze !== request || this.recorderHolds()) throw new Error(CAMERA_TEXTS.ownsMedia);
        await this.releaseNow();
      });
      await this.ports.invoke('recording_webcam_update_close_receipt', { ...request });
      return true;
    } catch (error) {
      if (this.freeze === request) this.freeze = null;
      this.ports.log(`camera update close not confirmed: ${errorText(error)}`);
      return false;
    }
  }

  async updateRollback(payload: unknown): Promise<boolean> {
    const request = closeRequestOf(payload);
    const held = this.freeze;
    if (!request || !held || request.operation !== held.operation || request.generation !== held.generation) return false;
    try {
      await this.ports.invoke('recording_webcam_update_rollback_validate', { ...request });
      await this.settled();
      this.freeze = null;
      this.wake();
      await this.ports.invoke('recording_webcam_update_rollback_receipt', { ...request });
      return true;
    } catch (error) {
      this.ports.log(`camera update rollback not confirmed: ${errorText(error)}`);
      return false;
    }
  }
}
