// A clip's keys on the timeline: one mark at each clip-local time where any
// of its effects holds a key (its scale, a zoom, a card's padding …), so
// that a person sees where the picture changes without opening each effect.
import type { ClipRecord } from '../document/document';
import { el } from '../dom';

// The times, in the clip's local time and in order, at which its enabled
// effects hold keys; each time once, those past its end left out.
export function clipKeyTimes(clip: ClipRecord): number[] {
  const times = new Set<number>();
  for (const effect of Array.isArray(clip.effects) ? clip.effects : []) {
    const e = effect as { enabled?: unknown; keyframes?: unknown };
    if (!e || e.enabled === false || !Array.isArray(e.keyframes)) continue;
    for (const track of e.keyframes as { keyframes?: unknown }[])
      for (const k of Array.isArray(track?.keyframes) ? (track.keyframes as { timeUs?: unknown }[]) : [])
        if (typeof k?.timeUs === 'number' && k.timeUs >= 0 && k.timeUs <= clip.durationUs) times.add(k.timeUs);
  }
  return [...times].sort((a, b) => a - b);
}

// The marks drawn into the clip's box; `x` turns a length of time into pixels.
export function drawKeyMarks(node: HTMLElement, clip: ClipRecord, x: (us: number) => number): void {
  for (const t of clipKeyTimes(clip)) {
    const mark = el('span', 'nle-clip-key', node);
    mark.style.left = `${x(t)}px`;
    mark.dataset.timeUs = String(t);
    mark.setAttribute('aria-hidden', 'true');
  }
}
