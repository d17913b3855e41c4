// Small helpers for building the editor's markup.

import { el } from '../shared/dom';

export { el };

// A tooltip the page draws itself (see nle.css): the desktop's own tooltip
// windows first show as empty black boxes in the web view. Empty: none.
export function tip(node: HTMLElement, text: string): void {
  if (text) node.dataset.tip = text;
  else delete node.dataset.tip;
}

export function button(cls: string, label: string, parent: HTMLElement, onClick: () => void, title = label): HTMLButtonElement {
  const b = el('button', `nle-button ${cls}`.trim(), parent, label);
  b.type = 'button';
  // A tooltip only says what the label does not: one that repeats the
  // label only covers the buttons beside it.
  if (title !== label) tip(b, title);
  b.setAttribute('aria-label', title);
  b.addEventListener('click', onClick);
  return b;
}

// "hh:mm:ss.ff" at the sequence's frame rate: the two digits after the
// point count frames, not hundredths, as the tooltip beside every place
// that shows one says.
export function timecode(us: number, fps: number): string {
  // A frame's time is floored to the microsecond, so it may fall that much
  // short of where its frame begins: read from one microsecond on, as the
  // document reads a time's frame, it is its own frame, never the one before.
  const total = (Math.max(0, Math.round(us)) + 1) / 1_000_000;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = Math.floor(total % 60);
  const frames = Math.floor((total - Math.floor(total)) * fps + 1e-6);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(hours)}:${two(minutes)}:${two(seconds)}.${two(frames)}`;
}

// A whole second as "hh:mm:ss", for the ruler's marks, which stand on
// whole seconds only.
export function secondsMark(us: number): string {
  return timecode(us, 1).slice(0, -3);
}

// The microseconds of a time typed as the timeline writes it
// ("hh:mm:ss.ff", frames after the point; hours, or hours and minutes, may
// be left out) or as whole seconds with frames ("5", "5.10"); null for
// anything else.
export function parseTimecode(typed: string, fps: number): number | null {
  const m = /^\s*(?:(?:(\d+):)?(\d+):)?(\d+)(?:\.(\d+))?\s*$/.exec(typed);
  if (!m) return null;
  const hours = m[1] === undefined ? 0 : Number(m[1]);
  const minutes = m[2] === undefined ? 0 : Number(m[2]);
  const seconds = Number(m[3]);
  const frames = m[4] === undefined ? 0 : Number(m[4]);
  if ((m[2] !== undefined && seconds >= 60) || (m[1] !== undefined && minutes >= 60) || frames >= Math.ceil(fps)) return null;
  // Up to the whole microsecond, so the time lies inside the frame typed
  // and reads back as that frame.
  return Math.ceil((hours * 3600 + minutes * 60 + seconds) * 1_000_000 + (frames * 1_000_000) / fps - 1e-6);
}

// "hh:mm:ss.mmm", the time in seconds with its milliseconds, as the
// transport's clock shows the frame on screen and the export's length: a
// reading in seconds that no one takes for frames, or frames for hundredths.
export function clockTime(us: number): string {
  const ms = Math.floor(Math.max(0, Math.round(us)) / 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  const s = Math.floor(ms / 1000);
  return `${two(Math.floor(s / 3600))}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}.${String(ms % 1000).padStart(3, '0')}`;
}
