// The editor's keys: what each press asks for and what it does to the view
// and the document. Keys typed into a field of the page are the field's,
// never the timeline's.
import {
  frameRateOf, frameToUs, rippleDeleteRange, sequenceEnd, splitAt, usToFrame, type NleDocument,
} from '../document/document';
import { deleteClips } from '../timeline/ripple';

export type KeyAction =
  | 'playPause'
  | 'shuttleBack'
  | 'shuttleStop'
  | 'shuttleForward'
  | 'markIn'
  | 'markOut'
  | 'split'
  | 'delete'
  | 'undo'
  | 'redo'
  | 'frameBack'
  | 'frameForward'
  | 'home'
  | 'end'
  | 'save'
  | 'zoomIn'
  | 'zoomOut'
  | 'deselect';

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export function actionForKey(e: KeyPress): KeyAction | null {
  if (e.altKey || e.metaKey) return null;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  // Letters by their place on the keyboard too, so a Cyrillic layout works.
  const letter = e.code && /^Key[A-Z]$/.test(e.code) ? e.code.slice(3).toLowerCase() : key;
  if (e.ctrlKey) {
    if (letter === 'z') return e.shiftKey ? 'redo' : 'undo';
    if (letter === 'y') return 'redo';
    if (letter === 's') return 'save';
    if (key === '=' || key === '+') return 'zoomIn';
    if (key === '-') return 'zoomOut';
    return null;
  }
  switch (key) {
    case ' ':
      return 'playPause';
    case 'ArrowLeft':
      return 'frameBack';
    case 'ArrowRight':
      return 'frameForward';
    case 'Home':
      return 'home';
    case 'End':
      return 'end';
    case 'Delete':
    case 'Backspace':
      return 'delete';
    case 'Escape':
      return 'deselect';
    case '+':
    case '=':
      return 'zoomIn';
    case '-':
    case '−':
      return 'zoomOut';
  }
  if (e.shiftKey) return null;
  switch (letter) {
    case 'j':
      return 'shuttleBack';
    case 'k':
      return 'shuttleStop';
    case 'l':
      return 'shuttleForward';
    case 'i':
      return 'markIn';
    case 'o':
      return 'markOut';
    case 's':
      return 'split';
  }
  return null;
}

// J and L step the shuttle speed down and up through these rates (K stops);
// pressing against the running direction starts over at normal speed that way.
const RATES = [1, 2, 4, 8];

export function shuttle(rate: number, action: 'shuttleBack' | 'shuttleForward' | 'shuttleStop'): number {
  if (action === 'shuttleStop') return 0;
  const sign = action === 'shuttleForward' ? 1 : -1;
  if (rate === 0 || Math.sign(rate) !== sign) return sign;
  const i = RATES.indexOf(Math.abs(rate));
  return sign * RATES[Math.min(RATES.length - 1, i + 1)];
}

// Whether a key press belongs to a text field rather than the editor.
export function typedIntoField(target: { tagName?: string; isContentEditable?: boolean; type?: string } | null): boolean {
  if (!target || !target.tagName) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName.toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return false;
  return !['button', 'checkbox', 'radio', 'range'].includes((target.type ?? 'text').toLowerCase());
}

// The timeline's zoom, in pixels per second of the montage.
export const MIN_ZOOM = 4;
export const MAX_ZOOM = 800;
const ZOOM_STEP = 1.5;

// What the editor shows besides the document: where the playhead is, the
// marked range, the shuttle rate (negative runs backwards), the zoom and the
// selected clip.
export interface EditorView {
  playheadUs: number;
  inUs: number | null;
  outUs: number | null;
  rate: number;
  zoom: number;
  selected: string | null;
}

// What one key does: the view after it, whether the playhead moves (and the
// preview repaints), and at most one change to the document, either an edit
// or a step of its history or a save.
export interface KeyEffect {
  view: EditorView;
  seek: boolean;
  edit?: (doc: NleDocument) => NleDocument;
  history?: 'undo' | 'redo' | 'save';
}

export function keyEffect(action: KeyAction, view: EditorView, doc: NleDocument): KeyEffect {
  const rate = frameRateOf(doc);
  const frame = usToFrame(view.playheadUs, rate);
  const to = (playheadUs: number): KeyEffect => ({ view: { ...view, playheadUs }, seek: true });
  switch (action) {
    case 'playPause':
      return { view: { ...view, rate: view.rate === 0 ? 1 : 0 }, seek: false };
    case 'shuttleBack':
    case 'shuttleForward':
    case 'shuttleStop':
      return { view: { ...view, rate: shuttle(view.rate, action) }, seek: false };
    case 'frameBack':
      return to(frameToUs(Math.max(0, frame - 1), rate));
    case 'frameForward':
      return to(frameToUs(frame + 1, rate));
    case 'home':
      return to(0);
    case 'end':
      return to(sequenceEnd(doc));
    case 'markIn':
      return { view: { ...view, inUs: view.playheadUs }, seek: false };
    case 'markOut':
      return { view: { ...view, outUs: view.playheadUs }, seek: false };
    case 'split': {
      const at = view.playheadUs;
      const only = view.selected ? [view.selected] : undefined;
      return { view, seek: false, edit: (d) => splitAt(d, at, only) };
    }
    case 'delete': {
      // A marked range first (the playhead goes to where it closed), else
      // the selected clip with its linked partners.
      const { inUs: a, outUs: b } = view;
      if (a !== null && b !== null && a !== b)
        return {
          view: { ...view, inUs: null, outUs: null, playheadUs: Math.min(a, b) },
          seek: true,
          edit: (d) => rippleDeleteRange(d, a, b),
        };
      if (view.selected) {
        const id = view.selected;
        return { view: { ...view, selected: null }, seek: false, edit: (d) => deleteClips(d, [id]) };
      }
      return { view, seek: false };
    }
    case 'undo':
    case 'redo':
    case 'save':
      return { view, seek: false, history: action };
    case 'zoomIn':
      return { view: { ...view, zoom: Math.min(MAX_ZOOM, view.zoom * ZOOM_STEP) }, seek: false };
    case 'zoomOut':
      return { view: { ...view, zoom: Math.max(MIN_ZOOM, view.zoom / ZOOM_STEP) }, seek: false };
    case 'deselect':
      return { view: { ...view, selected: null }, seek: false };
  }
}

// Where a running shuttle has taken the playhead after `elapsedMs`: it
// stops at the end it runs towards. A frame that comes no later than the
// start of playing (the display's frame time can precede it) leaves a
// playhead at the start where it is, still running forwards.
export function advance(playheadUs: number, rate: number, elapsedMs: number, endUs: number): { playheadUs: number; rate: number } {
  const next = playheadUs + Math.round(Math.max(0, elapsedMs) * 1000 * rate);
  if ((rate > 0 && next >= endUs) || (rate < 0 && next <= 0)) return { playheadUs: Math.min(endUs, Math.max(0, next)), rate: 0 };
  return { playheadUs: next, rate };
}
