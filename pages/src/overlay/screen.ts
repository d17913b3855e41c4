// One capture's screen in the capture overlay: the payload it was shown
// with, its frozen frame and canvases, and what it registers, released
// with its signal.
import { invoke } from '../bridge';
import { type Point, type Rect, type SmartTarget, clampPoint } from './geometry';
import type { Language } from '../annotate/tools';
import { languageOf } from './texts';
import { el } from '../shared/dom';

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
