// The capture overlay page: draws its monitor's frozen frame at full
// resolution and lets the user select an area (text recognition, video,
// group) or pick, mark up and capture an area or a window (screenshot).
import { invoke, invokeRaw } from '../bridge';
import { AnnotationDoc, type Annotation, type Kind, compatibleStyle, defaultStyles, drawAnnotation } from '../annotate/annotations';
import { type Grab, draftFor as shapeFor, dragged, drawSelection as frameSelection, handleAt as handleOf } from '../annotate/gestures';
import {
  CLICK_SLOP_PX, MIN_CAPTURE_PX, MIN_SELECTION_PX, type Point, type Rect, type SmartTarget, boundingBox, distance,
  maskEllipse, maskPolygon, mimeOf, pickTarget, rectFromPoints, sizeLabel, targetRect, toFractions, toFramePixels,
} from './geometry';
import { type LibraryElement, elementsOf, parseLibrary, placedElement } from '../annotate/library';
import { OwnAssets } from '../annotate/own-assets';
import { askText, pickSticker } from '../annotate/popups';
import { CAPTURE_TOOLS, type ToolId, toolForKey, tooltip, visibleTools } from '../annotate/tools';
import { text } from './texts';
import { el } from '../shared/dom';
import { frameMatches, log, Screen, frameScheduler } from './screen';
import type { OverlayPayload } from './screen';

export { frameMatches, type OverlayPayload } from './screen';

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
