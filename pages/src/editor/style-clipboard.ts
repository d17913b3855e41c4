// A layer's look carried between drawing surfaces through the program's
// settings clipboard: copied from one layer, pasted onto another here or in
// any other window that draws. Every window hears "settings-clipboard-changed"
// and asks for the value again.
import { invoke, listen } from '../bridge';
import type { Style } from '../annotate/annotations';

export interface CopiedStyle {
  kind: string;
  style: Style;
}

export function copiedStyleOf(value: unknown): CopiedStyle | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.kind !== 'string' || typeof v.style !== 'object' || v.style === null || Array.isArray(v.style)) return undefined;
  return { kind: v.kind, style: v.style as Style };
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

  copy(kind: string, style: Style): Promise<unknown> {
    return invoke('set_settings_clipboard', { value: { kind, style } });
  }

  private fetch(): void {
    void invoke<unknown>('get_settings_clipboard').then((v) => {
      this.held = copiedStyleOf(v);
      for (const fn of this.watchers) fn();
    }, () => undefined);
  }
}
