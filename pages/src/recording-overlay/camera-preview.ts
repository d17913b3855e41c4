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
  const box = el('div', 'vx-cam', root);
  const picture = el('canvas', 'vx-cam-picture', box);
  const toolbar = el('div', 'vx-cam-toolbar', box);
  const opacityButton = el('button', 'vx-cam-button vx-cam-opacity', toolbar);
  const modeButton = el('button', 'vx-cam-button vx-cam-mode', toolbar);
  const cropButton = el('button', 'vx-cam-button vx-cam-crop', toolbar);
  const menu = el('div', 'vx-cam-menu', box);
  menu.setAttribute('role', 'menu');
  const editor = el('div', 'vx-cam-crop-editor', box);
  const editorPicture = el('canvas', 'vx-cam-crop-picture', editor);
  const square = el('div', 'vx-cam-crop-square', editor);
  for (const b of [opacityButton, modeButton, cropButton]) b.type = 'button';

  let config: PreviewConfiguration | null = null;
  let state: PreviewState = { visible: false, opacity: 1, interactive: false };
  let openMenu: 'opacity' | 'mode' | null = null;
  let cropping = false;
  let session = 0;
  let hasPicture = false;

  const send = (settings: Record<string, unknown>) => {
    if (!config) return;
    void emit('recording-camera-preview-settings', { sessionId: config.sessionId, ...settings }).catch(() => undefined);
  };

  const draw = (canvas: HTMLCanvasElement, image: ImageData) => {
    if (canvas.width !== image.width || canvas.height !== image.height) {
      canvas.width = image.width;
      canvas.height = image.height;
    }
    canvas.getContext('2d')?.putImageData(image, 0, 0);
  };

  // One picture at a time, for as long as the session lasts.
  const follow = async (forSession: number) => {
    let painted = false;
    while (session === forSession) {
      const maxWidth = pictureWidthFor(innerWidth, innerHeight, devicePixelRatio);
      const reply = await invoke('get_recording_camera_frame', { maxWidth }).catch(() => null);
      if (session !== forSession) return;
      const p = pictureOf(reply);
      if (p) {
        const image = new ImageData(p.rgba, p.width, p.height);
        draw(picture, image);
        if (cropping) draw(editorPicture, image);
        hasPicture = true;
        if (!painted) {
          painted = true;
          void emit('recording-camera-preview-painted', { sessionId: forSession }).catch(() => undefined);
          redraw();
        }
      }
      await new Promise((r) => setTimeout(r, p ? PICTURE_INTERVAL_MS : RETRY_INTERVAL_MS));
    }
  };

  const end = () => {
    session = 0;
    hasPicture = false;
    config = null;
    openMenu = null;
    cropping = false;
    picture.getContext('2d')?.clearRect(0, 0, picture.width, picture.height);
    redraw();
  };

  const redraw = () => {
    const lang = language();
    box.setAttribute('aria-label', text('previewLabel', lang));
    box.style.opacity = String(state.opacity);
    box.classList.toggle('vx-cam-interactive', state.interactive);
    box.classList.toggle('vx-cam-waiting', !hasPicture);
    toolbar.hidden = !state.interactive || !config || cropping;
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
    cropButton.setAttribute('aria-pressed', String(cropping));

    menu.hidden = openMenu === null || !config;
    menu.replaceChildren();
    if (openMenu && config) {
      const entries: MenuEntry[] =
        openMenu === 'opacity' ? opacityEntries(state.opacity) : modeEntries(config, text('recordingQuality', lang));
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

    editor.hidden = !cropping;
    if (cropping && config) {
      const place = squareFromCrop(config.cropX, config.cropY);
      square.style.setProperty('--vx-cam-left', String(place.left));
      square.style.setProperty('--vx-cam-top', String(place.top));
    }
  };
  redraws.push(redraw);

  opacityButton.addEventListener('click', () => {
    openMenu = openMenu === 'opacity' ? null : 'opacity';
    redraw();
  });
  modeButton.addEventListener('click', () => {
    openMenu = openMenu === 'mode' ? null : 'mode';
    redraw();
  });
  cropButton.addEventListener('click', () => {
    cropping = !cropping;
    openMenu = null;
    if (cropping && picture.width > 0) {
      editorPicture.width = picture.width;
      editorPicture.height = picture.height;
      editorPicture.getContext('2d')?.drawImage(picture, 0, 0);
    }
    redraw();
  });
  menu.addEventListener('click', (e) => {
    const item = (e.target as HTMLElement).closest<HTMLElement>('.vx-cam-menu-item');
    if (!item || !config) return;
    const { kind, value } = item.dataset;
    if (kind === 'opacity') send({ opacity: Number(value) });
    else if (kind === 'mode') send({ cameraMode: value });
    else if (kind === 'profile') send({ encodingProfile: value });
    openMenu = null;
    redraw();
  });
  box.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || (!openMenu && !cropping)) return;
    e.preventDefault();
    openMenu = null;
    cropping = false;
    redraw();
  });

  // The crop square follows the pointer inside the shown picture.
  const pictureBox = () => {
    const r = editor.getBoundingClientRect();
    const aspect = editorPicture.width > 0 ? editorPicture.width / editorPicture.height : 16 / 9;
    const width = Math.min(r.width, r.height * aspect);
    const height = width / aspect;
    return { left: r.left + (r.width - width) / 2, top: r.top + (r.height - height) / 2, width, height };
  };
  const moveSquare = (e: PointerEvent) => {
    const b = pictureBox();
    const side = Math.min(b.width, b.height);
    const place = squarePlaceAt(e.clientX - b.left, e.clientY - b.top, b.width, b.height, side);
    if (!config) return;
    const crop = cropFromSquare(place.left, place.top);
    config = { ...config, ...crop };
    send(crop);
    redraw();
  };
  editor.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || !state.interactive) return;
    editor.setPointerCapture(e.pointerId);
    moveSquare(e);
  });
  editor.addEventListener('pointermove', (e) => {
    if (editor.hasPointerCapture(e.pointerId)) moveSquare(e);
  });

  picture.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || !state.interactive || cropping) return;
    openMenu = null;
    redraw();
    invoke('start_recording_camera_preview_drag').catch(() => undefined);
  });

  const sessions = new PreviewSession({
    invoke,
    emit: (event, payload) => void emit(event, (payload ?? null) as never).catch(() => undefined),
    log: (message) => console.warn(message),
    follow: (id) => {
      session = id;
      hasPicture = false;
      openMenu = null;
      cropping = false;
      void follow(id);
      redraw();
    },
    end,
  });
  void listen('recording-camera-preview-offer', (payload) => void sessions.offer(payload));
  // The configuration belongs to the session its offer began.
  void listen('recording-camera-preview-configuration', (payload) => {
    const next = configurationOf(payload);
    if (!next || next.sessionId !== session || sessions.frozen) return;
    config = next;
    redraw();
  });
  void listen('updater-recording-camera-preview-close', (payload) => void sessions.updateClose(payload));
  void listen('updater-recording-camera-preview-rollback', (payload) => void sessions.updateRollback(payload));
  void listen('recording-camera-preview-settings-applied', (payload) => {
    const next = configurationOf(payload);
    if (!next || next.sessionId !== session) return;
    config = next;
    redraw();
  });
  void listen('recording-camera-preview-stop', (payload) => void sessions.stop(payload));
  void listen('recording-camera-preview-state', (payload) => {
    state = previewStateOf(payload, state);
    if (!state.interactive) {
      openMenu = null;
      cropping = false;
    }
    redraw();
  });
}
