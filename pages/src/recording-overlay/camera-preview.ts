// The camera preview window: the camera's newest picture, mirrored and cut
// to the window at the chosen crop, with a small toolbar (opacity, camera
// mode and recording quality, crop) while it takes the pointer. Its session
// comes from the control bar; the first picture drawn is reported back.
import { emit, invoke, listen } from '../bridge';
import {
  configurationOf, cropFromSquare, modeEntries, opacityEntries, pictureOf, pictureWidthFor, previewStateOf,
  squareFromCrop, squarePlaceAt, type MenuEntry, type PreviewConfiguration, type PreviewState,
} from './preview-model';
import { PreviewSession } from './preview-session';
import { text, type Language } from '../shared/recording-texts';
import { el } from '../shared/dom';

const PICTURE_INTERVAL_MS = 33;
const RETRY_INTERVAL_MS = 120;

export function cameraPreviewScreen(root: HTMLElement, language: () => Language, redraws: (() => void)[]): void {
  const screen = new CameraPreview(root, language);
  redraws.push(() => screen.redraw());
  screen.wireToolbar();
  screen.wireCrop();
  screen.wireSessions();
}

class CameraPreview {
  private readonly box: HTMLElement;
  private readonly picture: HTMLCanvasElement;
  private readonly toolbar: HTMLElement;
  private readonly opacityButton: HTMLButtonElement;
  private readonly modeButton: HTMLButtonElement;
  private readonly cropButton: HTMLButtonElement;
  private readonly menu: HTMLElement;
  private readonly editor: HTMLElement;
  private readonly editorPicture: HTMLCanvasElement;
  private readonly square: HTMLElement;

  private config: PreviewConfiguration | null = null;
  private state: PreviewState = { visible: false, opacity: 1, interactive: false };
  private openMenu: 'opacity' | 'mode' | null = null;
  private cropping = false;
  private session = 0;
  private hasPicture = false;

  constructor(root: HTMLElement, private readonly language: () => Language) {
    this.box = el('div', 'vx-cam', root);
    this.picture = el('canvas', 'vx-cam-picture', this.box);
    this.toolbar = el('div', 'vx-cam-toolbar', this.box);
    this.opacityButton = el('button', 'vx-cam-button vx-cam-opacity', this.toolbar);
    this.modeButton = el('button', 'vx-cam-button vx-cam-mode', this.toolbar);
    this.cropButton = el('button', 'vx-cam-button vx-cam-crop', this.toolbar);
    this.menu = el('div', 'vx-cam-menu', this.box);
    this.menu.setAttribute('role', 'menu');
    this.editor = el('div', 'vx-cam-crop-editor', this.box);
    this.editorPicture = el('canvas', 'vx-cam-crop-picture', this.editor);
    this.square = el('div', 'vx-cam-crop-square', this.editor);
    for (const b of [this.opacityButton, this.modeButton, this.cropButton]) b.type = 'button';
  }

  private send(settings: Record<string, unknown>): void {
    if (!this.config) return;
    void emit('recording-camera-preview-settings', { sessionId: this.config.sessionId, ...settings }).catch(() => undefined);
  }

  // One picture at a time, for as long as the session lasts.
  private async follow(forSession: number): Promise<void> {
    let painted = false;
    while (this.session === forSession) {
      const maxWidth = pictureWidthFor(innerWidth, innerHeight, devicePixelRatio);
      const reply = await invoke('get_recording_camera_frame', { maxWidth }).catch(() => null);
      if (this.session !== forSession) return;
      const p = pictureOf(reply);
      if (p) {
        const image = new ImageData(p.rgba, p.width, p.height);
        draw(this.picture, image);
        if (this.cropping) draw(this.editorPicture, image);
        this.hasPicture = true;
        if (!painted) {
          painted = true;
          void emit('recording-camera-preview-painted', { sessionId: forSession }).catch(() => undefined);
          this.redraw();
        }
      }
      await new Promise((r) => setTimeout(r, p ? PICTURE_INTERVAL_MS : RETRY_INTERVAL_MS));
    }
  }

  private end(): void {
    this.session = 0;
    this.hasPicture = false;
    this.config = null;
    this.openMenu = null;
    this.cropping = false;
    this.picture.getContext('2d')?.clearRect(0, 0, this.picture.width, this.picture.height);
    this.redraw();
  }

  redraw(): void {
    const lang = this.language();
    const { box, picture, opacityButton, modeButton, cropButton, config, state, openMenu } = this;
    box.setAttribute('aria-label', text('previewLabel', lang));
    box.style.opacity = String(state.opacity);
    box.classList.toggle('vx-cam-interactive', state.interactive);
    box.classList.toggle('vx-cam-waiting', !this.hasPicture);
    this.toolbar.hidden = !state.interactive || !config || this.cropping;
    const crop = config ?? { cropX: 50, cropY: 50 };
    picture.style.objectPosition = `${crop.cropX}% ${crop.cropY}%`;
    opacityButton.title = text('opacity', lang);
    opacityButton.setAttribute('aria-label', text('opacity', lang));
    opacityButton.setAttribute('aria-expanded', String(openMenu === 'opacity'));
    const selected = config?.cameraModes.find((m) => m.mode === config?.selectedMode);
    modeButton.textContent = selected ? selected.label.split(' · ')[0] : '';
    modeButton.title = text('cameraMode', lang);
    modeButton.setAttribute('aria-label', text('cameraMode', lang));
    modeButton.setAttribute('aria-expanded', String(openMenu === 'mode'));
    cropButton.title = text('crop', lang);
    cropButton.setAttribute('aria-label', text('crop', lang));
    cropButton.setAttribute('aria-pressed', String(this.cropping));
    this.redrawMenu(lang);
    this.editor.hidden = !this.cropping;
    if (this.cropping && config) {
      const place = squareFromCrop(config.cropX, config.cropY);
      this.square.style.setProperty('--vx-cam-left', String(place.left));
      this.square.style.setProperty('--vx-cam-top', String(place.top));
    }
  }

  // The open menu's entries: the opacities, or the camera's modes and the
  // recording's qualities.
  private redrawMenu(lang: Language): void {
    const { menu, openMenu, config } = this;
    menu.hidden = openMenu === null || !config;
    menu.replaceChildren();
    if (!openMenu || !config) return;
    const entries: MenuEntry[] =
      openMenu === 'opacity' ? opacityEntries(this.state.opacity) : modeEntries(config, text('recordingQuality', lang));
    for (const entry of entries) {
      if (entry.kind === 'heading') {
        el('div', 'vx-cam-menu-heading', menu).textContent = entry.label;
        continue;
      }
      const item = el('button', 'vx-cam-menu-item', menu);
      item.type = 'button';
      item.setAttribute('role', 'menuitemradio');
      item.setAttribute('aria-checked', String(entry.selected));
      item.dataset.kind = entry.kind;
      item.dataset.value = entry.value;
      item.textContent = entry.label;
    }
  }

  wireToolbar(): void {
    this.opacityButton.addEventListener('click', () => {
      this.openMenu = this.openMenu === 'opacity' ? null : 'opacity';
      this.redraw();
    });
    this.modeButton.addEventListener('click', () => {
      this.openMenu = this.openMenu === 'mode' ? null : 'mode';
      this.redraw();
    });
    this.cropButton.addEventListener('click', () => {
      this.cropping = !this.cropping;
      this.openMenu = null;
      if (this.cropping && this.picture.width > 0) {
        this.editorPicture.width = this.picture.width;
        this.editorPicture.height = this.picture.height;
        this.editorPicture.getContext('2d')?.drawImage(this.picture, 0, 0);
      }
      this.redraw();
    });
    this.menu.addEventListener('click', (e) => {
      const item = (e.target as HTMLElement).closest<HTMLElement>('.vx-cam-menu-item');
      if (!item || !this.config) return;
      const { kind, value } = item.dataset;
      if (kind === 'opacity') this.send({ opacity: Number(value) });
      else if (kind === 'mode') this.send({ cameraMode: value });
      else if (kind === 'profile') this.send({ encodingProfile: value });
      this.openMenu = null;
      this.redraw();
    });
    this.box.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape' || (!this.openMenu && !this.cropping)) return;
      e.preventDefault();
      this.openMenu = null;
      this.cropping = false;
      this.redraw();
    });
  }

  // The crop square follows the pointer inside the shown picture.
  private pictureBox(): { left: number; top: number; width: number; height: number } {
    const r = this.editor.getBoundingClientRect();
    const aspect = this.editorPicture.width > 0 ? this.editorPicture.width / this.editorPicture.height : 16 / 9;
    const width = Math.min(r.width, r.height * aspect);
    const height = width / aspect;
    return { left: r.left + (r.width - width) / 2, top: r.top + (r.height - height) / 2, width, height };
  }

  private moveSquare(e: PointerEvent): void {
    const b = this.pictureBox();
    const side = Math.min(b.width, b.height);
    const place = squarePlaceAt(e.clientX - b.left, e.clientY - b.top, b.width, b.height, side);
    if (!this.config) return;
    const crop = cropFromSquare(place.left, place.top);
    this.config = { ...this.config, ...crop };
    this.send(crop);
    this.redraw();
  }

  wireCrop(): void {
    const editor = this.editor;
    editor.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || !this.state.interactive) return;
      editor.setPointerCapture(e.pointerId);
      this.moveSquare(e);
    });
    editor.addEventListener('pointermove', (e) => {
      if (editor.hasPointerCapture(e.pointerId)) this.moveSquare(e);
    });
    this.picture.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || !this.state.interactive || this.cropping) return;
      this.openMenu = null;
      this.redraw();
      invoke('start_recording_camera_preview_drag').catch(() => undefined);
    });
  }

  wireSessions(): void {
    const sessions = new PreviewSession({
      invoke,
      emit: (event, payload) => void emit(event, (payload ?? null) as never).catch(() => undefined),
      log: (message) => console.warn(message),
      follow: (id) => {
        this.session = id;
        this.hasPicture = false;
        this.openMenu = null;
        this.cropping = false;
        void this.follow(id);
        this.redraw();
      },
      end: () => this.end(),
    });
    void listen('recording-camera-preview-offer', (payload) => void sessions.offer(payload));
    // The configuration belongs to the session its offer began.
    void listen('recording-camera-preview-configuration', (payload) => {
      const next = configurationOf(payload);
      if (!next || next.sessionId !== this.session || sessions.frozen) return;
      this.config = next;
      this.redraw();
    });
    void listen('updater-recording-camera-preview-close', (payload) => void sessions.updateClose(payload));
    void listen('updater-recording-camera-preview-rollback', (payload) => void sessions.updateRollback(payload));
    void listen('recording-camera-preview-settings-applied', (payload) => {
      const next = configurationOf(payload);
      if (!next || next.sessionId !== this.session) return;
      this.config = next;
      this.redraw();
    });
    void listen('recording-camera-preview-stop', (payload) => void sessions.stop(payload));
    void listen('recording-camera-preview-state', (payload) => {
      this.state = previewStateOf(payload, this.state);
      if (!this.state.interactive) {
        this.openMenu = null;
        this.cropping = false;
      }
      this.redraw();
    });
  }
}

function draw(canvas: HTMLCanvasElement, image: ImageData): void {
  if (canvas.width !== image.width || canvas.height !== image.height) {
    canvas.width = image.width;
    canvas.height = image.height;
  }
  canvas.getContext('2d')?.putImageData(image, 0, 0);
}
