// The capture overlay page: draws its monitor's frozen frame at full
// resolution and lets the user select an area (text recognition, video,
// group) or pick, mark up and capture an area or a window (screenshot).
import { invoke, invokeRaw } from '../bridge';
import { AnnotationDoc, type Annotation, type Kind, compatibleStyle, defaultStyles, drawAnnotation } from '../annotate/annotations';
import { type Grab, draftFor as shapeFor, dragged, drawSelection as frameSelection, handleAt as handleOf } from '../annotate/gestures';
import {
  CLICK_SLOP_PX, MIN_CAPTURE_PX, MIN_SELECTION_PX, type Point, type Rect, type SmartTarget, boundingBox, clampPoint,
  distance, maskEllipse, maskPolygon, mimeOf, pickTarget, rectFromPoints, sizeLabel, targetRect, toFractions, toFramePixels,
} from './geometry';
import { type LibraryElement, elementsOf, parseLibrary, placedElement } from '../annotate/library';
import { OwnAssets } from '../annotate/own-assets';
import { askText, pickSticker } from '../annotate/popups';
import { type Language, CAPTURE_TOOLS, type ToolId, toolForKey, tooltip, visibleTools } from '../annotate/tools';
import { languageOf, text } from './texts';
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

const log = (what: string, error: unknown) => console.warn(`[overlay] ${what}`, error);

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
class Screen {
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
function frameScheduler(draw: () => void, signal: AbortSignal): () => void {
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

// ---- screenshot screen ----------------------------------------------------------

function screenshotScreen(screen: Screen): void {
  const p = screen.payload;
  const lang = screen.language;
  const styles = defaultStyles(p.editor);
  const doc = new AnnotationDoc();
  const tools = visibleTools(Array.isArray(p.editor?.visibleTools) ? (p.editor!.visibleTools as string[]) : undefined);
  let tool: ToolId = 'capture';
  let alt = false;
  let eyedropper = false;
  let copiedStyle: { kind: Kind; style: Annotation['style'] } | null = null;
  // A gesture of the select tool moves, resizes or turns the annotation it
  // began on, from the annotation as it was when it began.
  let gesture: { start: Point; last: Point; path: Point[]; index: number; grab?: Grab; origin?: Annotation } | null = null;
  // A tool key pressed while the button is down takes over once the gesture
  // ends: the gesture finishes as what it began as. The web view delivers
  // keys and pointer events through separate queues, so on a busy machine a
  // key pressed just after the release can arrive before it; switching at
  // once would leave a drawn shape as a draft that is never added, or turn
  // the end of a drag of the select tool into a capture.
  let pendingTool: ToolId | null = null;
  const handleAt = (f: Point): Grab | null => handleOf(doc.items[doc.selected], f, screen.scaleX, screen.scaleY);
  let draft: Annotation | null = null;
  let textEditor: HTMLInputElement | null = null;
  let stickerPicker: HTMLDivElement | null = null;
  // The user's elements from the library the image editor keeps; none when
  // it cannot be read.
  let elements: LibraryElement[] = [];
  invoke('load_editor_v2_user_library').then(
    (text) => {
      if (!screen.signal.aborted) elements = elementsOf(parseLibrary(text));
    },
    (error) => log('library', error),
  ).catch((error) => log('library', error));

  const hint = el('div', 'vx-hint', screen.root);
  hint.textContent = text(p.screenshotGroupMode ? 'tipCollage' : 'tipScreenshot', lang);
  const busy = el('div', 'vx-busy', screen.root);
  busy.hidden = true;
  const toast = el('div', 'vx-toast', screen.root);
  toast.hidden = true;
  let toastTimer = 0;
  const say = (message: string) => {
    toast.textContent = message;
    toast.hidden = false;
    window.clearTimeout(toastTimer);
    toastTimer = window.setTimeout(() => (toast.hidden = true), 1400);
  };

  // Toolbar.
  const bar = el('div', 'vx-toolbar', screen.root);
  const buttons = new Map<ToolId, HTMLButtonElement>();
  let group = '';
  for (const t of tools) {
    if (group && t.group !== group) el('span', 'vx-divider', bar);
    group = t.group;
    const b = el('button', '', bar);
    b.textContent = t.label[lang];
    b.title = tooltip(t, lang);
    b.addEventListener('click', () => selectTool(t.id), { signal: screen.signal });
    buttons.set(t.id, b);
  }
  el('span', 'vx-divider', bar);
  const cancelButton = el('button', '', bar);
  cancelButton.textContent = '✕';
  cancelButton.title = text('cancelButton', lang);
  cancelButton.addEventListener('click', () => cancel(), { signal: screen.signal });
  const onBar = (e: Event) => bar.contains(e.target as Node) || (stickerPicker?.contains(e.target as Node) ?? false);

  function selectTool(id: ToolId): void {
    tool = id;
    for (const [key, b] of buttons) b.setAttribute('aria-pressed', String(key === id));
    closeStickers();
    redraw();
  }

  const cancel = () => {
    if (screen.busy) return;
    screen.busy = true;
    void leaveCapture(() => invoke('cancel_capture'));
  };

  function renderView(): void {
    const c = screen.viewCtx;
    c.drawImage(screen.frame, 0, 0);
    for (const a of doc.items) drawAnnotation(c, a, screen.frame, p.pixelWidth, p.pixelHeight);
    if (draft) drawAnnotation(c, draft, screen.frame, p.pixelWidth, p.pixelHeight);
  }

  function hovered(): SmartTarget | null {
    if (screen.pointer.x < 0) return null;
    return pickTarget(p.smartTargets, screen.pointer.x / screen.width, screen.pointer.y / screen.height, alt);
  }

  function redraw(): void {
    screen.clearUi();
    const capturing = CAPTURE_TOOLS.has(tool);
    if (capturing && gesture && distance(gesture.start, gesture.last) >= MIN_CAPTURE_PX) {
      const r = rectFromPoints(gesture.start, gesture.last);
      if (tool === 'capture-free') screen.dimAround(boundingBox(gesture.path), 'rect', gesture.path);
      else screen.dimAround(r, tool === 'capture-ellipse' ? 'ellipse' : 'rect');
      screen.label(sizeLabel(r, screen.scaleX, screen.scaleY), { x: r.x, y: r.y - 26 });
    } else if (capturing) {
      const target = hovered();
      if (target) {
        const r = targetRect(target, screen.width, screen.height);
        screen.dimAround(r);
        const inside = r.y < 30;
        screen.label(target.label, { x: r.x + (inside ? 6 : 0), y: inside ? r.y + 6 : r.y - 26 });
      } else {
        screen.dimAround(null);
      }
    }
    if (doc.selected >= 0 && tool === 'move') {
      const a = doc.items[doc.selected];
      if (a) drawSelection(a);
    }
    if (screen.pointer.x >= 0) {
      if (p.screenshotCrosshair && capturing) screen.crosshair(screen.pointer);
      if ((p.screenshotMagnifier && capturing) || eyedropper) screen.magnifier(screen.pointer);
    }
  }

  function drawSelection(a: Annotation): void {
    frameSelection(screen.uiCtx, a, screen.scaleX, screen.scaleY);
  }

  function styleFor(kind: Kind) {
    return { ...styles[kind] };
  }

  function draftFor(kind: ToolId, start: Point, end: Point, path: Point[]): Annotation | null {
    const style = kind in styles ? styleFor(kind as Kind) : styles.rect;
    return shapeFor(kind, screen.toFrame(start), screen.toFrame(end), path.map((q) => screen.toFrame(q)), style);
  }

  function openTextEditor(at: Point, onDone: (value: string) => void): void {
    closeTextEditor();
    const input: HTMLInputElement = askText(screen.root, at, 'vx-text-editor', onDone, () => {
      if (textEditor === input) textEditor = null;
      renderView();
      redraw();
    });
    textEditor = input;
  }
  function closeTextEditor(): void {
    textEditor?.remove();
    textEditor = null;
  }
  function openStickers(at: Point): void {
    closeStickers();
    const where = { x: Math.min(at.x, screen.width - 240), y: Math.min(at.y, screen.height - 90) };
    stickerPicker = pickSticker(screen.root, where, 'vx-stickers', (glyph) => {
      stickerPicker = null;
      doc.add({ kind: 'sticker', at: screen.toFrame(at), glyph, style: styleFor('sticker') });
      renderView();
      redraw();
    }, {
      elements,
      picked: (id) => {
        stickerPicker = null;
        const element = elements.find((e) => e.id === id);
        if (element) doc.addAll(placedElement(element, screen.toFrame(at)));
        renderView();
        redraw();
      },
    }, () => (stickerPicker = null));
  }
  function closeStickers(): void {
    stickerPicker?.remove();
    stickerPicker = null;
  }

  // ---- capturing ----
  async function capture(area: Rect, shape: 'rect' | 'ellipse' | 'free', path: Point[] = []): Promise<void> {
    if (screen.busy || area.width < MIN_CAPTURE_PX || area.height < MIN_CAPTURE_PX) return;
    screen.busy = true;
    void screen.playFeedback();
    busy.textContent = text(p.screenshotGroupMode ? 'updatingCollage' : 'saving', lang);
    busy.hidden = false;
    bar.hidden = true;
    hint.hidden = true;
    screen.clearUi();
    const fr = toFramePixels(area, screen.scaleX, screen.scaleY, p.pixelWidth, p.pixelHeight);
    const out = document.createElement('canvas');
    out.width = fr.width;
    out.height = fr.height;
    const c = out.getContext('2d')!;
    c.drawImage(screen.view, fr.x, fr.y, fr.width, fr.height, 0, 0, fr.width, fr.height);
    if (shape !== 'rect') {
      const img = c.getImageData(0, 0, fr.width, fr.height);
      if (shape === 'ellipse') maskEllipse(img.data, fr.width, fr.height);
      else maskPolygon(img.data, fr.width, fr.height, path.map((q) => ({ x: q.x * screen.scaleX - fr.x, y: q.y * screen.scaleY - fr.y })));
      c.putImageData(img, 0, 0);
    }
    const dataUrl = out.toDataURL(mimeOf(p.screenshotFormat), Math.min(100, Math.max(1, p.screenshotQuality)) / 100);
    out.width = 0;
    out.height = 0;
    await leaveCapture(async () => {
      await invoke('hide_capture_overlays').catch((e) => log('hide', e));
      try {
        await invoke('complete_screenshot', { submission: { dataUrl, width: fr.width, height: fr.height } });
      } catch (e) {
        log('complete', e);
        await invoke('cancel_capture').catch((error) => log('cancel', error));
      }
    });
  }

  // ---- input ----
  screen.on<PointerEvent>(window, 'pointerdown', (e) => {
    if (screen.busy || onBar(e) || e.target === textEditor) return;
    if (e.button === 2) return;
    if (e.button !== 0) return;
    const at = screen.point(e);
    if (textEditor) {
      textEditor.blur();
      return;
    }
    if (eyedropper) {
      const f = screen.toFrame(at);
      const px = screen.viewCtx.getImageData(Math.floor(f.x), Math.floor(f.y), 1, 1).data;
      const color = '#' + [px[0], px[1], px[2]].map((v) => v.toString(16).padStart(2, '0')).join('');
      const kind = (CAPTURE_TOOLS.has(tool) || tool === 'move' ? 'rect' : tool) as Kind;
      styles[kind] = { ...styles[kind], color };
      eyedropper = false;
      invoke('set_default_annotation_color', { color }).catch((error) => log('colour', error));
      redraw();
      return;
    }
    (e.target as Element).setPointerCapture?.(e.pointerId);
    if (tool === 'move') {
      const f = screen.toFrame(at);
      const grab = handleAt(f);
      if (!grab) doc.selected = doc.hit(f);
      gesture = { start: at, last: at, path: [at], index: doc.selected, grab: grab ?? 'move', origin: doc.items[doc.selected] };
      redraw();
      return;
    }
    if (tool === 'text') {
      openTextEditor(at, (value) => doc.add({ kind: 'text', at: screen.toFrame(at), text: value, style: styleFor('text') }));
      return;
    }
    if (tool === 'step') {
      doc.add({ kind: 'step', at: screen.toFrame(at), n: doc.nextStep(), style: styleFor('step') });
      renderView();
      redraw();
      return;
    }
    if (tool === 'sticker') {
      openStickers(at);
      return;
    }
    gesture = { start: at, last: at, path: [at], index: -1 };
  });

  const scheduleRedraw = frameScheduler(redraw, screen.signal);
  screen.on<PointerEvent>(window, 'pointermove', (e) => {
    screen.pointer = screen.point(e);
    alt = e.altKey;
    if (gesture && !screen.busy) {
      const at = screen.pointer;
      if (tool === 'move' && gesture.index >= 0 && gesture.origin) {
        const first = gesture.path.length === 1;
        const origin = gesture.origin;
        const f = screen.toFrame(at);
        const from = screen.toFrame(gesture.start);
        doc.replace(gesture.index, dragged(origin, gesture.grab ?? 'move', from, f, screen.scaleX, e.shiftKey), first);
        renderView();
      }
      gesture.last = at;
      gesture.path.push(at);
      if (!CAPTURE_TOOLS.has(tool) && tool !== 'move') {
        draft = draftFor(tool, gesture.start, at, gesture.path);
        renderView();
      }
    }
    scheduleRedraw();
  });

  screen.on<PointerEvent>(window, 'pointerup', (e) => {
    if (!gesture || screen.busy || e.button !== 0) return;
    const g = gesture;
    gesture = null;
    finishGesture(g, e);
    const next = pendingTool;
    pendingTool = null;
    if (next && !screen.busy) selectTool(next);
  });

  function finishGesture(g: NonNullable<typeof gesture>, e: PointerEvent): void {
    const end = screen.point(e);
    if (CAPTURE_TOOLS.has(tool)) {
      const moved = distance(g.start, end);
      if (tool === 'capture' && moved < CLICK_SLOP_PX) {
        const target = pickTarget(p.smartTargets, end.x / screen.width, end.y / screen.height, e.altKey);
        if (target) void capture(targetRect(target, screen.width, screen.height), 'rect');
        return;
      }
      if (moved < MIN_CAPTURE_PX) return;
      if (tool === 'capture-free') void capture(boundingBox(g.path), 'free', g.path);
      else void capture(rectFromPoints(g.start, end), tool === 'capture-ellipse' ? 'ellipse' : 'rect');
      return;
    }
    if (tool === 'move') return;
    const finished = draftFor(tool, g.start, end, g.path);
    draft = null;
    if (finished && tool === 'speech') {
      openTextEditor(g.start, (value) => doc.add({ ...(finished as Extract<Annotation, { kind: 'speech' }>), text: value }));
    } else if (finished && distance(g.start, end) >= MIN_CAPTURE_PX) {
      doc.add(finished);
    }
    renderView();
    redraw();
  }

  // A gesture the system took away ends there: a shape still being drawn is
  // dropped, and a tool picked meanwhile takes over.
  screen.on<PointerEvent>(window, 'pointercancel', () => {
    if (!gesture || screen.busy) return;
    gesture = null;
    draft = null;
    const next = pendingTool;
    pendingTool = null;
    renderView();
    if (next) selectTool(next);
    else redraw();
  });

  screen.on<MouseEvent>(window, 'contextmenu', (e) => {
    e.preventDefault();
    if (textEditor) return closeTextEditor();
    if (eyedropper) {
      eyedropper = false;
      return redraw();
    }
    cancel();
  });

  screen.on<KeyboardEvent>(window, 'keydown', (e) => {
    if (screen.busy || e.target === textEditor) return;
    alt = e.altKey;
    if (e.key === 'Escape') {
      if (eyedropper) eyedropper = false;
      else if (doc.selected >= 0) doc.selected = -1;
      else if (stickerPicker) closeStickers();
      else return cancel();
      return redraw();
    }
    if (e.ctrlKey && e.altKey && e.code === 'KeyC') {
      const a = doc.items[doc.selected];
      copiedStyle = a ? { kind: a.kind, style: { ...a.style } } : null;
      return say(text(copiedStyle ? 'settingsCopied' : 'settingsNotCopied', lang));
    }
    if (e.ctrlKey && e.altKey && e.code === 'KeyV') {
      const a = doc.items[doc.selected];
      if (!a || !copiedStyle || !compatibleStyle(copiedStyle.kind, a.kind)) return say(text('noCompatible', lang));
      doc.replace(doc.selected, { ...a, style: { ...copiedStyle.style } } as Annotation);
      renderView();
      return say(text('settingsApplied', lang));
    }
    if (e.ctrlKey && !e.altKey && e.code === 'KeyZ') {
      if (doc.undo()) renderView();
      return redraw();
    }
    if (e.shiftKey && e.key === 'Delete') {
      doc.clear();
      renderView();
      return redraw();
    }
    if (e.key === 'Delete' || e.key === 'Backspace') {
      doc.removeSelected();
      renderView();
      return redraw();
    }
    if (e.code === 'Space' && CAPTURE_TOOLS.has(tool)) {
      e.preventDefault();
      return void capture({ x: 0, y: 0, width: screen.width, height: screen.height }, 'rect');
    }
    if (e.code === 'KeyI' && !e.ctrlKey && !e.altKey && !e.metaKey) {
      eyedropper = true;
      return redraw();
    }
    const next = toolForKey(tools, e);
    if (next && gesture) pendingTool = next;
    else if (next) selectTool(next);
    else redraw();
  });
  screen.on<KeyboardEvent>(window, 'keyup', (e) => {
    alt = e.altKey;
    redraw();
  });

  selectTool('capture');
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

async function leaveCapture(then: () => Promise<unknown>): Promise<void> {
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
