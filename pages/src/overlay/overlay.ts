// The capture overlay page: draws its monitor's frozen frame at full
// resolution and lets the user select an area (text recognition, video,
// group) or pick, mark up and capture an area or a window (screenshot).
import { invoke, invokeRaw } from '../bridge';
import {
  MIN_SELECTION_PX, type Point, type Rect, rectFromPoints, sizeLabel, toFractions,
} from './geometry';
import { OwnAssets } from '../annotate/own-assets';
import { text } from './texts';
import { el } from '../shared/dom';
import { frameMatches, log, Screen, frameScheduler } from './screen';
import { screenshotScreen } from './screenshot-screen';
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
  if (payload.screenshotMode) screenshotScreen(screen, leaveCapture);
  else selectionScreen(screen);
  // The screen is drawn; the window shows itself now. (Not from an
  // animation frame: a hidden window's page gets none.)
  invoke('show_overlay').catch((error) => log('show', error));
}
