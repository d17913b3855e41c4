// Small helpers for building the editor's markup.

import { el } from '../shared/dom';

export { el };

// A tooltip the page draws itself (see nle.css): the desktop's own tooltip
// windows first show as empty black boxes in the web view. Empty: none.
export function tip(node: HTMLElement, text: string): void {
  if (text) node.dataset.tip = text;
  else delete node.dataset.tip;
}

// A line kept to one line's width, its end cut off with an ellipsis where
// the room runs out (its style's business): its whole text is its tip
// while it is cut.
export function tipWhenCut(node: HTMLElement): void {
  node.dataset.tipWhenCut = '';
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

// "hh:mm:ss.cc": the start of the frame `us` falls in, in seconds with two
// decimals, so "00:00:03.56" is 3.56 seconds, as a person reads it (a frame
// count after the point was read so, and was not). Below 100 frames a
// second the hundredths still tell every frame apart.
export function timecode(us: number, fps: number): string {
  // A frame's time is floored to the microsecond, so it may fall that much
  // short of where its frame begins: read from one microsecond on, as the
  // document reads a time's frame, it is its own frame, never the one before.
  const frame = Math.floor(((Math.max(0, Math.round(us)) + 1) / 1_000_000) * fps + 1e-6);
  const hundredths = Math.round((frame * 100) / fps);
  const total = Math.floor(hundredths / 100);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(hours)}:${two(minutes)}:${two(seconds)}.${two(hundredths % 100)}`;
}

// A whole second as "hh:mm:ss", for the ruler's marks, which stand on
// whole seconds only.
export function secondsMark(us: number): string {
  return timecode(us, 1).slice(0, -3);
}

// The microseconds of a time typed as the timeline writes it
// ("hh:mm:ss.cc", seconds with decimals; hours, or hours and minutes, may be
// left out) or as seconds alone ("5", "5.1"), at the start of the frame
// nearest to it; null for anything else.
export function parseTimecode(typed: string, fps: number): number | null {
  const m = /^\s*(?:(?:(\d+):)?(\d+):)?(\d+)(\.\d{1,3})?\s*$/.exec(typed);
  if (!m) return null;
  const hours = m[1] === undefined ? 0 : Number(m[1]);
  const minutes = m[2] === undefined ? 0 : Number(m[2]);
  const seconds = Number(m[3]) + (m[4] === undefined ? 0 : Number(m[4]));
  if ((m[2] !== undefined && seconds >= 60) || (m[1] !== undefined && minutes >= 60)) return null;
  const frame = Math.round((hours * 3600 + minutes * 60 + seconds) * fps);
  // Up to the whole microsecond, so the time lies inside that frame and
  // reads back as it.
  return Math.ceil((frame * 1_000_000) / fps - 1e-6);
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
