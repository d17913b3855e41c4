// Whether a keyframe track on an effect changes what the export draws. The
// inspector offers a key only where it does; an agent's key anywhere else
// is refused rather than stored to do nothing.
import type { Obj } from '../document/document';
import { EFFECT_TABLES } from './effect-tables';
import { effectEntry } from './effects-catalogue';

// The keyable numbers of a kind's native table.
function keyableIn(kind: string): readonly string[] {
  return (EFFECT_TABLES[kind] ?? []).filter((e) => e.type === 'number' && e.keyable === true).map((e) => e.key);
}

// The clip's placement, read keyed from its transform effect (or, on a
// webcam clip without one, from the webcam effect).
const PLACEMENT = keyableIn('transform');

// Kinds outside the inspector's catalogue whose keys the export reads.
const OTHER_KEYED: Record<string, readonly string[]> = {
  transform: PLACEMENT,
  audioAutomation: keyableIn('audioAutomation'),
};

// False when the export would ignore a key of `property` on `effect`;
// true when it animates it, or when the effect is one whose keys this page
// does not judge (a role it does not edit).
export function keyAnimates(effect: Obj, property: string): boolean {
  const kind = String(effect.kind);
  const role = (effect.parameters as Obj | null | undefined)?.role;
  if (kind === 'webcam' && PLACEMENT.includes(property)) return true;
  const entry = effectEntry(kind, role);
  if (entry) return entry.params.some((p) => p.key === property && p.kind === 'number' && p.animatable === true);
  const other = OTHER_KEYED[kind === 'custom' && typeof role === 'string' ? role : kind];
  return other ? other.includes(property) : true;
}

// Whether any keyframe track of these effects holds keys the export would
// ignore (an empty track leaves the stored value in charge and is harmless).
export function holdsIgnoredKeys(effects: unknown): boolean {
  if (!Array.isArray(effects)) return false;
  return effects.some((e) => {
    if (!e || typeof e !== 'object' || !Array.isArray((e as Obj).keyframes)) return false;
    return ((e as Obj).keyframes as { property?: unknown; keyframes?: unknown }[]).some(
      (t) => Array.isArray(t?.keyframes) && t.keyframes.length > 0 && !keyAnimates(e as Obj, String(t.property)),
    );
  });
}
