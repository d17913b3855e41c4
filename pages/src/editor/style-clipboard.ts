// A layer's look carried between drawing surfaces through the program's
// settings clipboard: copied from one layer, pasted onto another here or in
// any other window that draws. Every window hears "settings-clipboard-changed"
// and asks for the value again. The program keeps only a value that says
// which surface and kind of shape it came from, so the look travels inside
// that envelope.
import { invoke, listen } from '../bridge';
import type { Kind, Style } from '../annotate/annotations';

export interface CopiedStyle {
  kind: string;
  style: Style;
}

// The clipboard's names for the shapes of a screenshot; a sticker has none.
const CLIPBOARD_KINDS: Partial<Record<Kind, string>> = {
  rect: 'screenshot-rect', ellipse: 'screenshot-ellipse', highlight: 'screenshot-highlight', blur: 'screenshot-blur',
  pixelate: 'screenshot-pixelate', spotlight: 'screenshot-spotlight', line: 'screenshot-line', arrow: 'screenshot-arrow',
  freehand: 'screenshot-freehand', text: 'screenshot-text', speech: 'screenshot-speech', step: 'screenshot-step',
};

// The label is kept under the program's 512 bytes even in four-byte letters.
const LABEL_CHARS = 120;

export function canCopyStyle(kind: Kind): boolean {
  return CLIPBOARD_KINDS[kind] !== undefined;
}

export function clipboardValueOf(kind: Kind, style: Style, label: string): Record<string, unknown> | undefined {
  const named = CLIPBOARD_KINDS[kind];
  if (!named) return undefined;
  return { version: 1, source: { surface: 'screenshot', kind: named, label: [...label].slice(0, LABEL_CHARS).join('') }, style };
}

export function copiedStyleOf(value: unknown): CopiedStyle | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const v = value as Record<string, unknown>;
  const source = v.source as Record<string, unknown> | null | undefined;
  if (typeof source !== 'object' || source === null || typeof source.kind !== 'string') return undefined;
  if (typeof v.style !== 'object' || v.style === null || Array.isArray(v.style)) return undefined;
  return { kind: source.kind, style: v.style as Style };
}

export class StyleClipboard {
  private held: CopiedStyle | undefined;
  private readonly watchers = new Set<() => void>();

  constructor() {
    void listen('settings-clipboard-changed', () => this.fetch());
    this.fetch();
  }

  get value(): CopiedStyle | undefined {
    return this.held;
  }

  watch(fn: () => void): () => void {
    this.watchers.add(fn);
    return () => this.watchers.delete(fn);
  }

  copy(kind: Kind, style: Style, label: string): Promise<unknown> {
    const value = clipboardValueOf(kind, style, label);
    return value ? invoke('set_settings_clipboard', { value }) : Promise.resolve(null);
  }

  private fetch(): void {
    void invoke('get_settings_clipboard').then((v) => {
      this.held = copiedStyleOf(v);
      for (const fn of this.watchers) fn();
    }, () => undefined);
  }
}
