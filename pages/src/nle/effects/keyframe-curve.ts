// The curve of one keyframe track, as the renderer draws it: the value at a
// clip-local time, and the cut of the track at a time into the two tracks
// that draw the same curve on either side of it (a split clip's halves).
// Pure: no document, no imports, so both the keyframe edits and the clip
// edits can use it.

export type CurveKey = { timeUs: number; value: unknown; interpolation?: unknown; easing?: unknown; tangents?: unknown; id?: unknown };
type Easing = { x1: number; y1: number; x2: number; y2: number };
type Handle = { slope: number; weight: number };

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const bezier = (a: number, b: number, s: number) => 3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function easingOf(k: CurveKey): Easing | null {
  const e = k.easing as Partial<Easing> | null | undefined;
  if (!e || typeof e !== 'object' || ![e.x1, e.y1, e.x2, e.y2].every(isNumber)) return null;
  return { x1: e.x1!, y1: e.y1!, x2: e.x2!, y2: e.y2! };
}

function handle(k: CurveKey, side: 'in' | 'out'): Handle | null {
  const t = k.tangents as Record<string, { slope?: unknown; weight?: unknown }> | null | undefined;
  const h = t && typeof t === 'object' ? t[side] : undefined;
  if (!h || typeof h !== 'object' || !isNumber(h.slope) || !isNumber(h.weight)) return null;
  return { slope: h.slope, weight: clamp(h.weight, 0.001, 0.999) };
}

// The control points of the eased segment from `a` to `b`: its handles
// first, then the stored easing, else the smooth step (which is the curve
// (1/3, 0), (2/3, 1)).
function controlPoints(a: CurveKey, b: CurveKey): Easing {
  const out = handle(a, 'out');
  const inn = handle(b, 'in');
  if (out || inn) {
    const o = out ?? { slope: 1, weight: 1 / 3 };
    const i = inn ?? { slope: 1, weight: 1 / 3 };
    return { x1: o.weight, y1: o.slope * o.weight, x2: 1 - i.weight, y2: 1 - i.slope * i.weight };
  }
  return easingOf(a) ?? { x1: 1 / 3, y1: 0, x2: 2 / 3, y2: 1 };
}

// The curve's parameter where its time progress is `p`.
function parameterAt(e: Easing, p: number): number {
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 48; i++) {
    const mid = (lo + hi) / 2;
    if (bezier(e.x1, e.x2, mid) < p) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2;
}

function sorted(keys: CurveKey[]): CurveKey[] {
  return keys.filter((k) => isNumber(k.timeUs)).sort((a, b) => a.timeUs - b.timeUs);
}

// The neighbours of `atUs`: the last key at or before it and the next one.
function around(list: CurveKey[], atUs: number): [CurveKey, CurveKey] | null {
  for (let n = 0; n + 1 < list.length; n++) if (atUs >= list[n].timeUs && atUs < list[n + 1].timeUs) return [list[n], list[n + 1]];
  return null;
}

function dropHandle(k: CurveKey, side: 'in' | 'out'): void {
  const t = k.tangents as Record<string, unknown> | null | undefined;
  if (!t || typeof t !== 'object') return;
  delete t[side];
  if (Object.keys(t).length === 0) delete k.tangents;
}

const eased = (a: CurveKey, b: CurveKey) => a.interpolation !== 'hold' && isNumber(a.value) && isNumber(b.value);

// The value the track has at `atUs` (any JSON value; a text holds until the
// next key): before the first key the first value, after the last the last.
export function curveValueAt(keys: CurveKey[], atUs: number): unknown {
  const list = sorted(keys);
  if (list.length === 0) return undefined;
  if (atUs <= list[0].timeUs) return list[0].value;
  if (atUs >= list[list.length - 1].timeUs) return list[list.length - 1].value;
  const [a, b] = around(list, atUs)!;
  if (!eased(a, b)) return a.value;
  const p = clamp((atUs - a.timeUs) / Math.max(1, b.timeUs - a.timeUs), 0, 1);
  let q = p;
  if (a.interpolation === 'bezier') {
    const e = controlPoints(a, b);
    q = bezier(e.y1, e.y2, parameterAt(e, p));
  }
  return (a.value as number) + ((b.value as number) - (a.value as number)) * q;
}

// The two halves of an eased segment cut at its curve parameter `s`, each
// scaled back to the unit square (de Casteljau); null where a half has no
// rise to scale by, which keeps the key's own easing.
function cutEasing(e: Easing, s: number): [Easing | null, Easing | null] {
  const lerp = (p: number, q: number) => p + (q - p) * s;
  const p1 = [e.x1, e.y1];
  const p2 = [e.x2, e.y2];
  const a = [lerp(0, p1[0]), lerp(0, p1[1])];
  const m = [lerp(p1[0], p2[0]), lerp(p1[1], p2[1])];
  const c = [lerp(p2[0], 1), lerp(p2[1], 1)];
  const b = [lerp(a[0], m[0]), lerp(a[1], m[1])];
  const d = [lerp(m[0], c[0]), lerp(m[1], c[1])];
  const at = [lerp(b[0], d[0]), lerp(b[1], d[1])];
  const ok = (v: number) => Math.abs(v) > 1e-9 && Number.isFinite(v);
  const left = ok(at[0]) && ok(at[1]) ? { x1: a[0] / at[0], y1: a[1] / at[1], x2: b[0] / at[0], y2: b[1] / at[1] } : null;
  const rx = 1 - at[0];
  const ry = 1 - at[1];
  const right = ok(rx) && ok(ry) ? { x1: (d[0] - at[0]) / rx, y1: (d[1] - at[1]) / ry, x2: (c[0] - at[0]) / rx, y2: (c[1] - at[1]) / ry } : null;
  return [left, right];
}

// Cuts a track at `atUs` into the keys before it and the keys after it,
// each with a key at the cut holding the curve's value there, so that both
// halves draw what the whole drew. The key at the cut copies the key before
// it (its interpolation on to the next); an eased segment cut in two keeps
// its shape on both sides. `newId` names the added keys where keys have ids.
export function cutTrack(keys: CurveKey[], atUs: number, newId: () => string): { before: CurveKey[]; after: CurveKey[] } {
  const list = sorted(keys).map((k) => JSON.parse(JSON.stringify(k)) as CurveKey);
  if (list.length === 0) return { before: [], after: [] };
  const value = curveValueAt(list, atUs);
  const before = list.filter((k) => k.timeUs <= atUs);
  // Copies of their own: a key on the cut belongs to both halves.
  const after = list.filter((k) => k.timeUs >= atUs).map((k) => JSON.parse(JSON.stringify(k)) as CurveKey);
  const template = before[before.length - 1] ?? list[0];
  // The added key takes no handles: they belong to the key it copies.
  const key = (easing?: Easing | null): CurveKey => {
    const k = JSON.parse(JSON.stringify(template)) as CurveKey;
    k.timeUs = atUs;
    k.value = value;
    delete k.tangents;
    if (template.id !== undefined) k.id = newId();
    if (easing) k.easing = easing;
    return k;
  };
  const pair = around(list, atUs);
  if (pair && pair[0].timeUs < atUs && pair[0].interpolation === 'bezier' && eased(pair[0], pair[1])) {
    const [a, b] = pair;
    const e = controlPoints(a, b);
    const [left, right] = cutEasing(e, parameterAt(e, (atUs - a.timeUs) / Math.max(1, b.timeUs - a.timeUs)));
    // Handles win over the easing, so the cut segments' own handles go.
    if (left) {
      const prev = before[before.length - 1];
      prev.easing = left;
      dropHandle(prev, 'out');
    }
    if (right && after[0]) dropHandle(after[0], 'in');
    before.push(key());
    after.unshift(key(right));
    return { before, after };
  }
  if (before[before.length - 1]?.timeUs !== atUs) before.push(key());
  if (after[0]?.timeUs !== atUs) after.unshift(key());
  return { before, after };
}

type EffectTracks = { keyframes?: { keyframes?: CurveKey[] }[] };

// A clip being split: each keyed property of every effect keeps on both
// halves the curve it had, the first half ending and the second starting
// with a key at the cut. Both effect lists are still copies of the whole
// clip's, in its local time; added keys are named `idPrefix`-1, -2, ….
export function cutClipKeyframes(firstEffects: unknown, secondEffects: unknown, offset: number, idPrefix: string): void {
  if (!Array.isArray(firstEffects) || !Array.isArray(secondEffects)) return;
  let added = 0;
  const newId = () => `${idPrefix}-${++added}`;
  (firstEffects as EffectTracks[]).forEach((effect, i) => {
    const tracks = Array.isArray(effect?.keyframes) ? effect.keyframes : [];
    tracks.forEach((track, j) => {
      const other = (secondEffects as EffectTracks[])[i]?.keyframes?.[j];
      if (!track || !Array.isArray(track.keyframes) || track.keyframes.length === 0 || !other) return;
      const { before, after } = cutTrack(track.keyframes, offset, newId);
      track.keyframes = before;
      other.keyframes = after;
    });
  });
}
