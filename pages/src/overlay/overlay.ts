// The capture overlay page: draws its monitor's frozen frame at full
// resolution and lets the user select an area (text recognition, video,
// group) or pick, mark up and capture an area or a window (screenshot).
import { invoke, invokeRaw } from '../bridge';
import {
  MIN_SELECTION_PX, type Point, type Rect, type SmartTarget, clampPoint, rectFromPoints, sizeLabel, toFractions,
} from './geometry';
import { OwnAssets } from '../annotate/own-assets';
import type { Language } from '../annotate/tools';
import { languageOf, text } from './texts';
import { el } from '../shared/dom';
import { screenshotScreen } from './screenshot-screen';

export interface OverlayPayload {
  interfaceLanguage: string;
  interfaceTheme: string;
  pixelWidth: number;
  pixelHeight: number;
  screenNumber: number;
  ocrAdmissionNonce: string | null;
  groupMode: boolean;
  screenshotMode: boolean;
  screenshotGroupMode: boolean;
  videoMode: string | null;
  smartTargets: SmartTarget[];
  screenshotFormat: string;
  screenshotQuality: number;
  screenshotMagnifier: boolean;
  screenshotCrosshair: boolean;
  editor: Record<string, unknown> | null;
  customFontDataUrl: string | null;
  customArrowDataUrl: string | null;
}

// The frame's byte count must be exactly the payload's size.
export function frameMatches(payload: Pick<OverlayPayload, 'pixelWidth' | 'pixelHeight'>, frame: ArrayBuffer): boolean {
  return frame.byteLength === payload.pixelWidth * payload.pixelHeight * 4;
}

export const log = (what: string, error: unknown) => console.warn(`[overlay] ${what}`, error);

function applyTheme(theme: string): void {
  const dark = theme === 'dark' || (theme !== 'light' && window.matchMedia?.('(prefers-color-scheme: dark)').matches);
  const root = document.documentElement;
  root.dataset.theme = dark ? 'dark' : 'light';
  root.style.colorScheme = dark ? 'dark' : 'light';
  let meta = document.querySelector('meta[name="theme-color"]') as HTMLMetaElement | null;
  if (!meta) {
    meta = document.createElement('meta');
    meta.name = 'theme-color';
    document.head.append(meta);
  }
  meta.content = dark ? '#101315' : '#f7f6f3';
}

// One capture's screen; everything it registers goes with its signal.
export class Screen {
  readonly root = document.createElement('div');
  private pristine: HTMLCanvasElement | null = null; // the frozen pixels, made when first needed
  readonly view: HTMLCanvasElement; // frame + annotations, what is captured
  readonly ui: HTMLCanvasElement; // selection, highlights, magnifier
  readonly viewCtx: CanvasRenderingContext2D;
  readonly uiCtx: CanvasRenderingContext2D;
  readonly language: Language;
  busy = false;
  pointer: Point = { x: -1, y: -1 };

  constructor(readonly payload: OverlayPayload, frameBytes: ArrayBuffer, readonly signal: AbortSignal) {
    this.language = languageOf(payload.interfaceLanguage);
    document.body.replaceChildren(this.root);
    const w = payload.pixelWidth,
      h = payload.pixelHeight;
    this.view = el('canvas', '', this.root);
    this.view.width = w;
    this.view.height = h;
    this.viewCtx = this.view.getContext('2d', { willReadFrequently: true })!;
    // The reply's own buffer becomes the image, straight into what is shown:
    // the first picture waits for no second canvas.
    this.viewCtx.putImageData(new ImageData(new Uint8ClampedArray(frameBytes), w, h), 0, 0);
    this.ui = el('canvas', '', this.root);
    this.ui.id = 'ui';
    this.viewCtx.imageSmoothingEnabled = false;
    this.uiCtx = this.ui.getContext('2d')!;
    this.resizeUi();
    this.on(window, 'resize', () => this.resizeUi());
  }

  // The frozen pixels without annotations. Taken from the view before the
  // first annotation is drawn on it (every drawing starts from here), so a
  // capture that is never annotated holds one full-screen canvas, not two.
  get frame(): HTMLCanvasElement {
    if (!this.pristine) {
      this.pristine = document.createElement('canvas');
      this.pristine.width = this.view.width;
      this.pristine.height = this.view.height;
      this.pristine.getContext('2d')!.drawImage(this.view, 0, 0);
    }
    return this.pristine;
  }

  on<T extends Event>(target: EventTarget, type: string, handler: (e: T) => void, options: AddEventListenerOptions = {}): void {
    target.addEventListener(type, handler as EventListener, { ...options, signal: this.signal });
  }

  get width(): number {
    return window.innerWidth || this.payload.pixelWidth;
  }
  get height(): number {
    return window.innerHeight || this.payload.pixelHeight;
  }
  get scaleX(): number {
    return this.payload.pixelWidth / this.width;
  }
  get scaleY(): number {
    return this.payload.pixelHeight / this.height;
  }

  resizeUi(): void {
    const ratio = window.devicePixelRatio || 1;
    this.ui.width = Math.round(this.width * ratio);
    this.ui.height = Math.round(this.height * ratio);
    this.uiCtx.setTransform(ratio, 0, 0, ratio, 0, 0);
  }

  toFrame(p: Point): Point {
    return { x: p.x * this.scaleX, y: p.y * this.scaleY };
  }

  point(e: PointerEvent | MouseEvent): Point {
    return clampPoint({ x: e.clientX, y: e.clientY }, this.width, this.height);
  }

  clearUi(): void {
    this.uiCtx.clearRect(0, 0, this.width, this.height);
  }

  // Everything but `hole` darkened, the hole outlined.
  dimAround(hole: Rect | null, shape: 'rect' | 'ellipse' = 'rect', path?: Point[]): void {
    const c = this.uiCtx;
    c.save();
    c.fillStyle = 'rgba(0, 0, 0, 0.42)';
    c.beginPath();
    c.rect(0, 0, this.width, this.height);
    if (hole && path && path.length > 2) {
      path.forEach((p, i) => (i === 0 ? c.moveTo(p.x, p.y) : c.lineTo(p.x, p.y)));
      c.closePath();
    } else if (hole && shape === 'ellipse') {
      c.ellipse(hole.x + hole.width / 2, hole.y + hole.height / 2, hole.width / 2, hole.height / 2, 0, 0, Math.PI * 2);
    } else if (hole) {
      c.rect(hole.x, hole.y, hole.width, hole.height);
    }
    c.fill('evenodd');
    if (hole) {
      c.strokeStyle = '#ffffff';
      c.lineWidth = 1;
      c.setLineDash([5, 4]);
      c.stroke();
    }
    c.restore();
  }

  label(textValue: string, at: Point): void {
    const c = this.uiCtx;
    c.save();
    c.font = '600 12px system-ui, sans-serif';
    const w = c.measureText(textValue).width + 12;
    const x = Math.min(Math.max(at.x, 2), this.width - w - 2);
    const y = Math.min(Math.max(at.y, 2), this.height - 24);
    c.fillStyle = 'rgba(16, 19, 21, 0.85)';
    c.beginPath();
    c.roundRect(x, y, w, 20, 6);
    c.fill();
    c.fillStyle = '#fff';
    c.textBaseline = 'middle';
    c.fillText(textValue, x + 6, y + 10);
    c.restore();
  }

  crosshair(p: Point): void {
    const c = this.uiCtx;
    c.save();
    c.strokeStyle = 'rgba(255, 255, 255, 0.55)';
    c.lineWidth = 1;
    c.beginPath();
    c.moveTo(0, Math.round(p.y) + 0.5);
    c.lineTo(this.width, Math.round(p.y) + 0.5);
    c.moveTo(Math.round(p.x) + 0.5, 0);
    c.lineTo(Math.round(p.x) + 0.5, this.height);
    c.stroke();
    c.restore();
  }

  // 15 × 15 frame pixels in a 126 × 126 square, unsmoothed, with the pixel's
  // coordinates and colour.
  magnifier(p: Point): void {
    const c = this.uiCtx;
    const f = this.toFrame(p);
    const fx = Math.floor(f.x),
      fy = Math.floor(f.y);
    const size = 126;
    const x = p.x + 20 + size > this.width ? p.x - 20 - size : p.x + 20;
    const y = p.y + 20 + size + 22 > this.height ? p.y - 20 - size - 22 : p.y + 20;
    c.save();
    c.imageSmoothingEnabled = false;
    c.fillStyle = '#000';
    c.fillRect(x - 1, y - 1, size + 2, size + 24);
    c.drawImage(this.view, fx - 7, fy - 7, 15, 15, x, y, size, size);
    c.strokeStyle = 'rgba(255,255,255,0.8)';
    c.beginPath();
    c.moveTo(x + size / 2, y);
    c.lineTo(x + size / 2, y + size);
    c.moveTo(x, y + size / 2);
    c.lineTo(x + size, y + size / 2);
    c.stroke();
    const px = this.viewCtx.getImageData(Math.min(fx, this.view.width - 1), Math.min(fy, this.view.height - 1), 1, 1).data;
    const hex = '#' + [px[0], px[1], px[2]].map((v) => v.toString(16).padStart(2, '0')).join('');
    c.fillStyle = '#fff';
    c.font = '500 11px ui-monospace, monospace';
    c.textBaseline = 'middle';
    c.fillText(`${fx}, ${fy}  ${hex}`, x + 4, y + size + 11);
    c.restore();
  }

  async playFeedback(): Promise<void> {
    invoke('play_screenshot_feedback').catch((e) => log('feedback sound', e));
  }

  // Gives the canvases' pixel memory back at once instead of at the next
  // collection; a zero-sized canvas holds no backing store.
  release(): void {
    for (const c of [this.pristine, this.view, this.ui]) {
      if (!c) continue;
      c.width = 0;
      c.height = 0;
    }
    this.root.remove();
  }
}

// Draws at most once per displayed frame, always with the newest input: a
// drawing made outside the rendering step may reach the screen only with the
// next event, which leaves the picture one pointer move behind.
export function frameScheduler(draw: () => void, signal: AbortSignal): () => void {
  let pending = false;
  return () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      if (!signal.aborted) draw();
    });
  };
}

// ---- selection screen (recognition, video, group) ---------------------------

function selectionScreen(screen: Screen): void {
  const p = screen.payload;
  const lang = screen.language;
  const hint = el('div', 'vx-hint', screen.root);
  const key = p.videoMode ? 'hintVideo' : p.groupMode ? 'hintGroup' : 'hintText';
  hint.innerHTML = '';
  hint.append(text(key, lang), ' · ');
  const kbd = document.createElement('kbd');
  kbd.textContent = 'Esc';
  hint.append(kbd, text('cancel', lang));
  const busy = el('div', 'vx-busy', screen.root);
  busy.textContent = text('recognizing', lang);
  busy.hidden = true;

  let start: Point | null = null;
  let rect: Rect | null = null;
  const redraw = () => {
    screen.clearUi();
    screen.dimAround(rect);
    if (rect) screen.label(sizeLabel(rect, screen.scaleX, screen.scaleY), { x: rect.x, y: rect.y - 26 });
  };
  redraw();
  const cancel = () => {
    if (screen.busy) return;
    screen.busy = true;
    void leaveCapture(() => invoke('cancel_capture'));
  };
  screen.on<PointerEvent>(window, 'pointerdown', (e) => {
    if (screen.busy || e.button !== 0) return;
    (e.target as Element).setPointerCapture?.(e.pointerId);
    start = screen.point(e);
    rect = rectFromPoints(start, start);
    redraw();
  });
  const scheduleRedraw = frameScheduler(redraw, screen.signal);
  screen.on<PointerEvent>(window, 'pointermove', (e) => {
    if (!start || screen.busy) return;
    rect = rectFromPoints(start, screen.point(e));
    scheduleRedraw();
  });
  screen.on<PointerEvent>(window, 'pointerup', (e) => {
    if (!start || screen.busy || e.button !== 0) return;
    const r = rectFromPoints(start, screen.point(e));
    start = null;
    if (r.width < MIN_SELECTION_PX || r.height < MIN_SELECTION_PX) {
      rect = null;
      redraw();
      return;
    }
    rect = r;
    screen.busy = true;
    if (!p.videoMode) {
      void screen.playFeedback();
      busy.hidden = false;
    }
    const f = toFractions(r, screen.width, screen.height);
    const selection = { screenNumber: p.screenNumber, ocrAdmissionNonce: p.ocrAdmissionNonce, ...f };
    void leaveCapture(async () => {
      await invoke('hide_capture_overlays').catch((error) => log('hide', error));
      await invoke(p.videoMode ? 'complete_video_selection' : 'complete_selection', { selection }).catch((error) =>
        log('complete', error),
      );
    });
  });
  screen.on<MouseEvent>(window, 'contextmenu', (e) => {
    e.preventDefault();
    cancel();
  });
  screen.on<KeyboardEvent>(window, 'keydown', (e) => {
    if (e.key === 'Escape') cancel();
  });
}

// ---- the flow of one capture ----------------------------------------------------

let current: AbortController | null = null;
let shown: Screen | null = null;
const ownAssets = new OwnAssets();

// The end of a capture: nothing of it stays in the page (listeners, frame,
// canvases, font), so the window holds no screen the user has left and the
// next showing can only paint the next capture.
export function endCapture(): void {
  current?.abort();
  current = null;
  shown?.release();
  shown = null;
  ownAssets.clear();
  document.body.replaceChildren();
}

// A shown window only repaints while it is shown: the page is emptied and
// painted empty before the window goes, so the picture it keeps while
// hidden is an empty one and never the capture that just ended.
function paintedEmpty(): Promise<void> {
  return new Promise((resolve) => {
    // A hidden page gets no animation frames; never wait long for them.
    const fallback = window.setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        window.clearTimeout(fallback);
        resolve();
      }),
    );
  });
}

export async function leaveCapture(then: () => Promise<unknown>): Promise<void> {
  endCapture();
  await paintedEmpty();
  await then().catch((error) => log('end', error));
}

export async function startCapture(): Promise<void> {
  endCapture();
  const controller = new AbortController();
  current = controller;
  let payload: OverlayPayload;
  let frame: ArrayBuffer;
  try {
    [payload, frame] = await Promise.all([
      invoke('get_overlay_payload') as Promise<unknown> as Promise<OverlayPayload>,
      invokeRaw<ArrayBuffer>('get_overlay_frame', new Uint8Array(0)),
    ]);
  } catch (error) {
    log('payload or frame', error);
    return;
  }
  if (controller.signal.aborted) return;
  if (!(frame instanceof ArrayBuffer) || !frameMatches(payload, frame)) {
    await invoke('cancel_capture').catch((error) => log('cancel', error));
    return;
  }
  applyTheme(payload.interfaceTheme);
  if (payload.screenshotMode) {
    const loaded = await ownAssets.apply(payload.customFontDataUrl, payload.customArrowDataUrl);
    if (payload.customFontDataUrl && !loaded.font) log('custom font', 'not loaded');
    if (payload.customArrowDataUrl && !loaded.arrow) log('custom arrow', 'not loaded');
  }
  if (controller.signal.aborted) return;
  const screen = new Screen(payload, frame, controller.signal);
  shown = screen;
  if (payload.screenshotMode) screenshotScreen(screen);
  else selectionScreen(screen);
  // The screen is drawn; the window shows itself now. (Not from an
  // animation frame: a hidden window's page gets none.)
  invoke('show_overlay').catch((error) => log('show', error));
}
