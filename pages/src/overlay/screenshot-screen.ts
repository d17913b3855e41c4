// The screenshot screen of the capture overlay: pick an area or a window and
// capture it, or mark the frame up first with the annotation tools.
import { invoke } from '../bridge';
import { AnnotationDoc, type Annotation, type Kind, compatibleStyle, defaultStyles, drawAnnotation } from '../annotate/annotations';
import { type Grab, draftFor as shapeFor, dragged, drawSelection as frameSelection, handleAt as handleOf } from '../annotate/gestures';
import {
  CLICK_SLOP_PX, MIN_CAPTURE_PX, type Point, type Rect, type SmartTarget, boundingBox, distance,
  maskEllipse, maskPolygon, mimeOf, pickTarget, rectFromPoints, sizeLabel, targetRect, toFramePixels,
} from './geometry';
import { type LibraryElement, elementsOf, parseLibrary, placedElement } from '../annotate/library';
import { askText, pickSticker } from '../annotate/popups';
import { CAPTURE_TOOLS, type ToolId, toolForKey, tooltip, visibleTools } from '../annotate/tools';
import { text } from './texts';
import { el } from '../shared/dom';
import { log, type Screen, frameScheduler } from './screen';

// How the screen leaves the capture: the page emptied first, then `then`.
export type LeaveCapture = (then: () => Promise<unknown>) => Promise<void>;

// A gesture of the select tool moves, resizes or turns the annotation it
// began on, from the annotation as it was when it began.
type Gesture = { start: Point; last: Point; path: Point[]; index: number; grab?: Grab; origin?: Annotation };

export function screenshotScreen(screen: Screen, leave: LeaveCapture): void {
  const shot = new ScreenshotScreen(screen, leave);
  shot.wirePointer();
  shot.wireKeys();
  shot.selectTool('capture');
}

class ScreenshotScreen {
  private readonly p: Screen['payload'];
  private readonly lang: Screen['language'];
  private readonly styles: ReturnType<typeof defaultStyles>;
  private readonly doc = new AnnotationDoc();
  private readonly tools: ReturnType<typeof visibleTools>;
  private tool: ToolId = 'capture';
  private alt = false;
  private eyedropper = false;
  private copiedStyle: { kind: Kind; style: Annotation['style'] } | null = null;
  private gesture: Gesture | null = null;
  // A tool key pressed while the button is down takes over once the gesture
  // ends: the gesture finishes as what it began as. The web view delivers
  // keys and pointer events through separate queues, so on a busy machine a
  // key pressed just after the release can arrive before it; switching at
  // once would leave a drawn shape as a draft that is never added, or turn
  // the end of a drag of the select tool into a capture.
  private pendingTool: ToolId | null = null;
  private draft: Annotation | null = null;
  private textEditor: HTMLInputElement | null = null;
  private stickerPicker: HTMLDivElement | null = null;
  // The user's elements from the library the image editor keeps; none when
  // it cannot be read.
  private elements: LibraryElement[] = [];
  private readonly hint: HTMLElement;
  private readonly busy: HTMLElement;
  private readonly toast: HTMLElement;
  private toastTimer = 0;
  private readonly bar: HTMLElement;
  private readonly buttons = new Map<ToolId, HTMLButtonElement>();

  constructor(private readonly screen: Screen, private readonly leave: LeaveCapture) {
    const p = (this.p = screen.payload);
    const lang = (this.lang = screen.language);
    this.styles = defaultStyles(p.editor);
    this.tools = visibleTools(Array.isArray(p.editor?.visibleTools) ? (p.editor!.visibleTools as string[]) : undefined);
    invoke('load_editor_v2_user_library').then(
      (text) => {
        if (!screen.signal.aborted) this.elements = elementsOf(parseLibrary(text));
      },
      (error) => log('library', error),
    ).catch((error) => log('library', error));

    this.hint = el('div', 'vx-hint', screen.root);
    this.hint.textContent = text(p.screenshotGroupMode ? 'tipCollage' : 'tipScreenshot', lang);
    this.busy = el('div', 'vx-busy', screen.root);
    this.busy.hidden = true;
    this.toast = el('div', 'vx-toast', screen.root);
    this.toast.hidden = true;
    this.bar = this.toolbar();
  }

  private say(message: string): void {
    const toast = this.toast;
    toast.textContent = message;
    toast.hidden = false;
    window.clearTimeout(this.toastTimer);
    this.toastTimer = window.setTimeout(() => (toast.hidden = true), 1400);
  }

  private toolbar(): HTMLElement {
    const { screen, lang } = this;
    const bar = el('div', 'vx-toolbar', screen.root);
    let group = '';
    for (const t of this.tools) {
      if (group && t.group !== group) el('span', 'vx-divider', bar);
      group = t.group;
      const b = el('button', '', bar);
      b.textContent = t.label[lang];
      b.title = tooltip(t, lang);
      b.addEventListener('click', () => this.selectTool(t.id), { signal: screen.signal });
      this.buttons.set(t.id, b);
    }
    el('span', 'vx-divider', bar);
    const cancelButton = el('button', '', bar);
    cancelButton.textContent = '✕';
    cancelButton.title = text('cancelButton', lang);
    cancelButton.addEventListener('click', () => this.cancel(), { signal: screen.signal });
    return bar;
  }

  private onBar(e: Event): boolean {
    return this.bar.contains(e.target as Node) || (this.stickerPicker?.contains(e.target as Node) ?? false);
  }

  private handleAt(f: Point): Grab | null {
    return handleOf(this.doc.items[this.doc.selected], f, this.screen.scaleX, this.screen.scaleY);
  }

  selectTool(id: ToolId): void {
    this.tool = id;
    for (const [key, b] of this.buttons) b.setAttribute('aria-pressed', String(key === id));
    this.closeStickers();
    this.redraw();
  }

  private cancel(): void {
    if (this.screen.busy) return;
    this.screen.busy = true;
    void this.leave(() => invoke('cancel_capture'));
  }

  private renderView(): void {
    const { screen, p } = this;
    const c = screen.viewCtx;
    c.drawImage(screen.frame, 0, 0);
    for (const a of this.doc.items) drawAnnotation(c, a, screen.frame, p.pixelWidth, p.pixelHeight);
    if (this.draft) drawAnnotation(c, this.draft, screen.frame, p.pixelWidth, p.pixelHeight);
  }

  private hovered(): SmartTarget | null {
    const screen = this.screen;
    if (screen.pointer.x < 0) return null;
    return pickTarget(this.p.smartTargets, screen.pointer.x / screen.width, screen.pointer.y / screen.height, this.alt);
  }

  private redraw(): void {
    const { screen, p, tool, gesture, doc } = this;
    screen.clearUi();
    const capturing = CAPTURE_TOOLS.has(tool);
    if (capturing && gesture && distance(gesture.start, gesture.last) >= MIN_CAPTURE_PX) {
      const r = rectFromPoints(gesture.start, gesture.last);
      if (tool === 'capture-free') screen.dimAround(boundingBox(gesture.path), 'rect', gesture.path);
      else screen.dimAround(r, tool === 'capture-ellipse' ? 'ellipse' : 'rect');
      screen.label(sizeLabel(r, screen.scaleX, screen.scaleY), { x: r.x, y: r.y - 26 });
    } else if (capturing) {
      const target = this.hovered();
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
      if (a) frameSelection(screen.uiCtx, a, screen.scaleX, screen.scaleY);
    }
    if (screen.pointer.x >= 0) {
      if (p.screenshotCrosshair && capturing) screen.crosshair(screen.pointer);
      if ((p.screenshotMagnifier && capturing) || this.eyedropper) screen.magnifier(screen.pointer);
    }
  }

  private styleFor(kind: Kind) {
    return { ...this.styles[kind] };
  }

  private draftFor(kind: ToolId, start: Point, end: Point, path: Point[]): Annotation | null {
    const screen = this.screen;
    const style = kind in this.styles ? this.styleFor(kind as Kind) : this.styles.rect;
    return shapeFor(kind, screen.toFrame(start), screen.toFrame(end), path.map((q) => screen.toFrame(q)), style);
  }

  private openTextEditor(at: Point, onDone: (value: string) => void): void {
    this.closeTextEditor();
    const input: HTMLInputElement = askText(this.screen.root, at, 'vx-text-editor', onDone, () => {
      if (this.textEditor === input) this.textEditor = null;
      this.renderView();
      this.redraw();
    });
    this.textEditor = input;
  }

  private closeTextEditor(): void {
    this.textEditor?.remove();
    this.textEditor = null;
  }

  private openStickers(at: Point): void {
    this.closeStickers();
    const { screen, doc } = this;
    const where = { x: Math.min(at.x, screen.width - 240), y: Math.min(at.y, screen.height - 90) };
    this.stickerPicker = pickSticker(screen.root, where, 'vx-stickers', (glyph) => {
      this.stickerPicker = null;
      doc.add({ kind: 'sticker', at: screen.toFrame(at), glyph, style: this.styleFor('sticker') });
      this.renderView();
      this.redraw();
    }, {
      elements: this.elements,
      picked: (id) => {
        this.stickerPicker = null;
        const element = this.elements.find((e) => e.id === id);
        if (element) doc.addAll(placedElement(element, screen.toFrame(at)));
        this.renderView();
        this.redraw();
      },
    }, () => (this.stickerPicker = null));
  }

  private closeStickers(): void {
    this.stickerPicker?.remove();
    this.stickerPicker = null;
  }

  // ---- capturing ----
  private async capture(area: Rect, shape: 'rect' | 'ellipse' | 'free', path: Point[] = []): Promise<void> {
    const { screen, p } = this;
    if (screen.busy || area.width < MIN_CAPTURE_PX || area.height < MIN_CAPTURE_PX) return;
    screen.busy = true;
    void screen.playFeedback();
    this.busy.textContent = text(p.screenshotGroupMode ? 'updatingCollage' : 'saving', this.lang);
    this.busy.hidden = false;
    this.bar.hidden = true;
    this.hint.hidden = true;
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
    await this.leave(async () => {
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
  wirePointer(): void {
    const screen = this.screen;
    screen.on<PointerEvent>(window, 'pointerdown', (e) => this.pointerDown(e));
    const scheduleRedraw = frameScheduler(() => this.redraw(), screen.signal);
    screen.on<PointerEvent>(window, 'pointermove', (e) => {
      this.pointerMove(e);
      scheduleRedraw();
    });
    screen.on<PointerEvent>(window, 'pointerup', (e) => {
      if (!this.gesture || screen.busy || e.button !== 0) return;
      const g = this.gesture;
      this.gesture = null;
      this.finishGesture(g, e);
      const next = this.pendingTool;
      this.pendingTool = null;
      if (next && !screen.busy) this.selectTool(next);
    });
    // A gesture the system took away ends there: a shape still being drawn is
    // dropped, and a tool picked meanwhile takes over.
    screen.on<PointerEvent>(window, 'pointercancel', () => {
      if (!this.gesture || screen.busy) return;
      this.gesture = null;
      this.draft = null;
      const next = this.pendingTool;
      this.pendingTool = null;
      this.renderView();
      if (next) this.selectTool(next);
      else this.redraw();
    });
  }

  private pointerDown(e: PointerEvent): void {
    const { screen, doc, tool } = this;
    if (screen.busy || this.onBar(e) || e.target === this.textEditor) return;
    if (e.button === 2) return;
    if (e.button !== 0) return;
    const at = screen.point(e);
    if (this.textEditor) {
      this.textEditor.blur();
      return;
    }
    if (this.eyedropper) return this.pickColour(at);
    (e.target as Element).setPointerCapture?.(e.pointerId);
    if (tool === 'move') {
      const f = screen.toFrame(at);
      const grab = this.handleAt(f);
      if (!grab) doc.selected = doc.hit(f);
      this.gesture = { start: at, last: at, path: [at], index: doc.selected, grab: grab ?? 'move', origin: doc.items[doc.selected] };
      this.redraw();
      return;
    }
    if (tool === 'text') {
      this.openTextEditor(at, (value) => doc.add({ kind: 'text', at: screen.toFrame(at), text: value, style: this.styleFor('text') }));
      return;
    }
    if (tool === 'step') {
      doc.add({ kind: 'step', at: screen.toFrame(at), n: doc.nextStep(), style: this.styleFor('step') });
      this.renderView();
      this.redraw();
      return;
    }
    if (tool === 'sticker') {
      this.openStickers(at);
      return;
    }
    this.gesture = { start: at, last: at, path: [at], index: -1 };
  }

  // The eyedropper's press: the colour under it becomes the tool's colour
  // and the default of every annotation.
  private pickColour(at: Point): void {
    const screen = this.screen;
    const f = screen.toFrame(at);
    const px = screen.viewCtx.getImageData(Math.floor(f.x), Math.floor(f.y), 1, 1).data;
    const color = '#' + [px[0], px[1], px[2]].map((v) => v.toString(16).padStart(2, '0')).join('');
    const kind = (CAPTURE_TOOLS.has(this.tool) || this.tool === 'move' ? 'rect' : this.tool) as Kind;
    this.styles[kind] = { ...this.styles[kind], color };
    this.eyedropper = false;
    invoke('set_default_annotation_color', { color }).catch((error) => log('colour', error));
    this.redraw();
  }

  private pointerMove(e: PointerEvent): void {
    const { screen, doc, tool } = this;
    screen.pointer = screen.point(e);
    this.alt = e.altKey;
    const gesture = this.gesture;
    if (!gesture || screen.busy) return;
    const at = screen.pointer;
    if (tool === 'move' && gesture.index >= 0 && gesture.origin) {
      const first = gesture.path.length === 1;
      const origin = gesture.origin;
      const f = screen.toFrame(at);
      const from = screen.toFrame(gesture.start);
      doc.replace(gesture.index, dragged(origin, gesture.grab ?? 'move', from, f, screen.scaleX, e.shiftKey), first);
      this.renderView();
    }
    gesture.last = at;
    gesture.path.push(at);
    if (!CAPTURE_TOOLS.has(tool) && tool !== 'move') {
      this.draft = this.draftFor(tool, gesture.start, at, gesture.path);
      this.renderView();
    }
  }

  private finishGesture(g: Gesture, e: PointerEvent): void {
    const { screen, tool, doc } = this;
    const end = screen.point(e);
    if (CAPTURE_TOOLS.has(tool)) {
      const moved = distance(g.start, end);
      if (tool === 'capture' && moved < CLICK_SLOP_PX) {
        const target = pickTarget(this.p.smartTargets, end.x / screen.width, end.y / screen.height, e.altKey);
        if (target) void this.capture(targetRect(target, screen.width, screen.height), 'rect');
        return;
      }
      if (moved < MIN_CAPTURE_PX) return;
      if (tool === 'capture-free') void this.capture(boundingBox(g.path), 'free', g.path);
      else void this.capture(rectFromPoints(g.start, end), tool === 'capture-ellipse' ? 'ellipse' : 'rect');
      return;
    }
    if (tool === 'move') return;
    const finished = this.draftFor(tool, g.start, end, g.path);
    this.draft = null;
    if (finished && tool === 'speech') {
      this.openTextEditor(g.start, (value) => doc.add({ ...(finished as Extract<Annotation, { kind: 'speech' }>), text: value }));
    } else if (finished && distance(g.start, end) >= MIN_CAPTURE_PX) {
      doc.add(finished);
    }
    this.renderView();
    this.redraw();
  }

  wireKeys(): void {
    const screen = this.screen;
    screen.on<MouseEvent>(window, 'contextmenu', (e) => {
      e.preventDefault();
      if (this.textEditor) return this.closeTextEditor();
      if (this.eyedropper) {
        this.eyedropper = false;
        return this.redraw();
      }
      this.cancel();
    });
    screen.on<KeyboardEvent>(window, 'keydown', (e) => this.keyDown(e));
    screen.on<KeyboardEvent>(window, 'keyup', (e) => {
      this.alt = e.altKey;
      this.redraw();
    });
  }

  private keyDown(e: KeyboardEvent): void {
    const { screen, doc } = this;
    if (screen.busy || e.target === this.textEditor) return;
    this.alt = e.altKey;
    if (e.key === 'Escape') {
      if (this.eyedropper) this.eyedropper = false;
      else if (doc.selected >= 0) doc.selected = -1;
      else if (this.stickerPicker) this.closeStickers();
      else return this.cancel();
      return this.redraw();
    }
    if (e.ctrlKey && e.altKey && (e.code === 'KeyC' || e.code === 'KeyV')) return this.styleKey(e.code);
    if (e.ctrlKey && !e.altKey && e.code === 'KeyZ') {
      if (doc.undo()) this.renderView();
      return this.redraw();
    }
    if (e.shiftKey && e.key === 'Delete') {
      doc.clear();
      this.renderView();
      return this.redraw();
    }
    if (e.key === 'Delete' || e.key === 'Backspace') {
      doc.removeSelected();
      this.renderView();
      return this.redraw();
    }
    if (e.code === 'Space' && CAPTURE_TOOLS.has(this.tool)) {
      e.preventDefault();
      return void this.capture({ x: 0, y: 0, width: screen.width, height: screen.height }, 'rect');
    }
    if (e.code === 'KeyI' && !e.ctrlKey && !e.altKey && !e.metaKey) {
      this.eyedropper = true;
      return this.redraw();
    }
    const next = toolForKey(this.tools, e);
    if (next && this.gesture) this.pendingTool = next;
    else if (next) this.selectTool(next);
    else this.redraw();
  }

  // Ctrl+Alt+C copies the selected annotation's settings, Ctrl+Alt+V puts
  // them on the selected one of a kind that takes them.
  private styleKey(code: 'KeyC' | 'KeyV'): void {
    const { doc, lang } = this;
    const a = doc.items[doc.selected];
    if (code === 'KeyC') {
      this.copiedStyle = a ? { kind: a.kind, style: { ...a.style } } : null;
      return this.say(text(this.copiedStyle ? 'settingsCopied' : 'settingsNotCopied', lang));
    }
    const copied = this.copiedStyle;
    if (!a || !copied || !compatibleStyle(copied.kind, a.kind)) return this.say(text('noCompatible', lang));
    doc.replace(doc.selected, { ...a, style: { ...copied.style } } as Annotation);
    this.renderView();
    return this.say(text('settingsApplied', lang));
  }
}
