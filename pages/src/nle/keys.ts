// The editor's keys: what each press asks for. Keys typed into a field of
// the page are the field's, never the timeline's.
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
  | 'zoomOut';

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
