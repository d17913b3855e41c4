// The settings record the page sends: the stored document as the native
// side holds it now, with only the fields the user changed laid over it, so
// that what other windows saved since this page loaded (the annotation
// colour, the teleprompter's own save, a custom font) is kept.
import type { Json } from '../bridge';

export type JsonObject = { [key: string]: Json };
export type Path = readonly string[];

export function isObject(value: Json | undefined): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function valueAt(document: Json, path: Path): Json | undefined {
  let at: Json | undefined = document;
  for (const key of path) {
    if (!isObject(at)) return undefined;
    at = at[key];
  }
  return at;
}

function clone<T extends Json>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

// A copy of `document` with `value` at `path`; missing records on the way
// are made.
export function withValue(document: JsonObject, path: Path, value: Json): JsonObject {
  const out = clone(document);
  let at: JsonObject = out;
  path.forEach((key, i) => {
    if (i === path.length - 1) {
      at[key] = clone(value);
      return;
    }
    const next = at[key];
    if (!isObject(next)) at[key] = {};
    at = at[key] as JsonObject;
  });
  return out;
}

const pathKey = (path: Path) => path.join('\u0000');

interface Edit {
  path: Path;
  value: Json;
  stamp: number;
}

// The user's changes not yet stored. A change is dropped once a save that
// carried it succeeded and it has not been changed again since.
export class PendingEdits {
  private readonly edits = new Map<string, Edit>();
  private stamp = 0;

  set(path: Path, value: Json): void {
    this.edits.set(pathKey(path), { path: [...path], value: clone(value), stamp: ++this.stamp });
  }

  get size(): number {
    return this.edits.size;
  }

  // The edits as they stand, to lay over a fresh copy and to settle later.
  snapshot(): Edit[] {
    return [...this.edits.values()];
  }

  applyTo(document: JsonObject, edits: Edit[] = this.snapshot()): JsonObject {
    let out = clone(document);
    for (const edit of edits) out = withValue(out, edit.path, edit.value);
    return out;
  }

  settle(saved: Edit[]): void {
    for (const edit of saved) {
      const key = pathKey(edit.path);
      if (this.edits.get(key)?.stamp === edit.stamp) this.edits.delete(key);
    }
  }
}

// The capture tool is never hidden: without it no selection can be made.
export function visibleToolsOf(checked: readonly string[]): string[] {
  return checked.includes('capture') ? [...checked] : ['capture', ...checked];
}
