// The recovery journal's view of an edit: the collection entries two
// documents differ in, and whether those entries carry the whole change.
import { COLLECTIONS, type Json, type NleDocument, type Patch } from './document';

// The collection entries that differ between two documents, as the recovery
// journal takes them: whole entries, a removed one without `after`.
export function patchesBetween(before: NleDocument, after: NleDocument): Patch[] {
  const out: Patch[] = [];
  for (const [kind, key] of COLLECTIONS) {
    const a = (before[key] ?? {}) as { [id: string]: Json };
    const b = (after[key] ?? {}) as { [id: string]: Json };
    const ids = new Set([...Object.keys(a), ...Object.keys(b)]);
    for (const id of [...ids].sort()) {
      if (!(id in b)) out.push({ kind, id });
      else if (!(id in a) || JSON.stringify(a[id]) !== JSON.stringify(b[id])) out.push({ kind, id, after: b[id] });
    }
  }
  return out;
}

// True when the two documents differ only inside the three collections, so
// that a journal line can carry the whole change.
export function journalCovers(before: NleDocument, after: NleDocument): boolean {
  const strip = (d: NleDocument) => {
    const { sequences: _s, assets: _a, tracks: _t, revision: _r, ...rest } = d;
    return JSON.stringify(rest);
  };
  return strip(before) === strip(after);
}
