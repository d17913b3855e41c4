// Key presses turned into the texts the settings store: global shortcuts in
// the accelerator syntax of the native shortcut facility ("Control+Alt+K"),
// the prompter's own keys in the page syntax ("Ctrl+Alt+ArrowUp").

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const NAMED: Record<string, string> = {
  Space: 'Space', Enter: 'Enter', NumpadEnter: 'Enter', Tab: 'Tab', Backspace: 'Backspace', Delete: 'Delete',
  Insert: 'Insert', Home: 'Home', End: 'End', PageUp: 'PageUp', PageDown: 'PageDown', ArrowUp: 'ArrowUp',
  ArrowDown: 'ArrowDown', ArrowLeft: 'ArrowLeft', ArrowRight: 'ArrowRight', PrintScreen: 'PrintScreen',
  Pause: 'Pause', Minus: 'Minus', Equal: 'Equal', Comma: 'Comma', Period: 'Period', Slash: 'Slash',
  Backslash: 'Backslash', Semicolon: 'Semicolon', Quote: 'Quote', Backquote: 'Backquote',
  BracketLeft: 'BracketLeft', BracketRight: 'BracketRight',
};

const MODIFIER_CODES = new Set([
  'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'ShiftLeft', 'ShiftRight', 'MetaLeft', 'MetaRight',
  'OSLeft', 'OSRight', 'AltGraph',
]);

// The key's name from its physical position, so a layout (Cyrillic letters)
// never changes what is stored.
export function keyName(code: string): string | undefined {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (m) return code;
  return NAMED[code];
}

export type RecordResult = { kind: 'cancel' } | { kind: 'wait' } | { kind: 'done'; text: string };

function record(press: KeyPress, names: { super: string; control: string; alt: string; shift: string }, superFirst: boolean): RecordResult {
  if (MODIFIER_CODES.has(press.code)) return { kind: 'wait' };
  const noModifier = !press.ctrlKey && !press.altKey && !press.shiftKey && !press.metaKey;
  if (press.code === 'Escape' && noModifier) return { kind: 'cancel' };
  const key = keyName(press.code);
  if (!key) return { kind: 'wait' };
  const parts: string[] = [];
  if (superFirst && press.metaKey) parts.push(names.super);
  if (press.ctrlKey) parts.push(names.control);
  if (press.altKey) parts.push(names.alt);
  if (press.shiftKey) parts.push(names.shift);
  if (!superFirst && press.metaKey) parts.push(names.super);
  return { kind: 'done', text: [...parts, key].join('+') };
}

// A global shortcut needs a modifier unless it is a function key: a bare
// letter would be taken from every other program.
export function recordGlobalShortcut(press: KeyPress): RecordResult {
  const result = record(press, { super: 'Super', control: 'Control', alt: 'Alt', shift: 'Shift' }, true);
  if (result.kind !== 'done') return result;
  const bare = !press.ctrlKey && !press.altKey && !press.shiftKey && !press.metaKey;
  if (bare && !/^F\d+$/.test(result.text)) return { kind: 'wait' };
  if (result.text.endsWith('PrintScreen')) return { kind: 'wait' };  // the native poll reports these
  return result;
}

export function recordPageShortcut(press: KeyPress): RecordResult {
  return record(press, { super: 'Meta', control: 'Ctrl', alt: 'Alt', shift: 'Shift' }, false);
}

// How a stored text is shown: the facility's long names shortened.
export function displayShortcut(textValue: string): string {
  return textValue
    .split('+')
    .map((part) => {
      const lower = part.trim().toLowerCase();
      if (lower === 'commandorcontrol' || lower === 'cmdorctrl' || lower === 'control' || lower === 'ctrl') return 'Ctrl';
      if (lower === 'super' || lower === 'meta' || lower === 'command' || lower === 'cmd') return 'Super';
      if (lower === 'printscreen') return 'PrtSc';
      if (lower.startsWith('arrow')) return { arrowup: '↑', arrowdown: '↓', arrowleft: '←', arrowright: '→' }[lower] ?? part;
      return part.trim();
    })
    .join(' + ');
}
