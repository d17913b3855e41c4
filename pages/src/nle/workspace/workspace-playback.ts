// The editor workspace's playback: the shuttle's rate, the playhead's run
// through the display frames, the seek, and the selection an agent reads and sets.
import { frameRateOf, sequenceEnd, usToFrame } from '../document/document';
import { tip } from '../dom';
import { advance } from '../keys/keys';
import type { PlayedFrames } from '../preview/preview-frames';
import { SHOWN_AFTER_MS } from '../preview/preview-sound';
import { text } from '../texts';
import type { WorkspaceHost } from './workspace-host';

// What playback uses of the workspace.
export type PlaybackHost = Pick<
  WorkspaceHost,
  'effectsPanel' | 'handles' | 'isPlaying' | 'language' | 'lastTick' | 'lightAhead' | 'native' | 'painter' | 'playButton'
  | 'playLight' | 'playedFrames' | 'playedShown' | 'playheadUs' | 'rate' | 'render' | 'renderPlayhead' | 'seek'
  | 'selected' | 'session' | 'setRate' | 'sound' | 'tick' | 'ticking' | 'tracking'
>;

export function setRate(this: PlaybackHost, rate: number): void {
  // Whether playing keeps up is judged by playing's own frames, not by
  // the exact frames of earlier jumps.
  if (this.rate === 0 && rate !== 0) {
    this.native.forget();
    this.playLight = true;
    this.playedShown = '';
    this.playedFrames.start(usToFrame(this.playheadUs, frameRateOf(this.session.doc)));
  }
  // Frames asked ahead at another rate are not the ones due now.
  if (rate !== this.rate) this.lightAhead.clear();
  // A pause moves no playhead, yet the picture left on screen is the last
  // played one (a light or simplified frame, marked so): the paused frame
  // is painted now, or its exact frame would wait for the next seek or edit.
  const paused = rate === 0 && this.rate !== 0;
  this.rate = rate;
  this.lastTick = performance.now();
  this.playButton.textContent = rate === 0 ? '▶' : '⏸';
  tip(this.playButton, text(rate === 0 ? 'play' : 'pause', this.language));
  this.playButton.setAttribute('aria-label', text(rate === 0 ? 'play' : 'pause', this.language));
  this.sound.follow(this.session.doc, this.playheadUs, rate, this.lastTick);
  if (paused) this.painter.request();
  // One running loop however often the shuttle's rate changes.
  if (rate !== 0 && !this.ticking) {
    this.ticking = true;
    requestAnimationFrame((now) => this.tick(now));
  }
}

export function tick(this: PlaybackHost, now: number): void {
  if (this.rate === 0) {
    this.ticking = false;
    return;
  }
  const elapsed = Math.max(0, now - this.lastTick);
  this.lastTick = now;
  // The sound, when it plays, sets the time; otherwise the page's clock.
  const heard = this.rate === 1 ? this.sound.playheadAt(now + SHOWN_AFTER_MS) : null;
  const end = sequenceEnd(this.session.doc);
  const next = heard === null ? advance(this.playheadUs, this.rate, elapsed, end) : advance(heard, this.rate, 0, end);
  if (next.rate !== this.rate) this.setRate(next.rate);
  this.seek(next.playheadUs);
  if (this.rate !== 0) this.playedFrames.pass(usToFrame(this.playheadUs, frameRateOf(this.session.doc)));
  if (this.rate !== 0) requestAnimationFrame((t) => this.tick(t));
  else this.ticking = false;
}

// The page's own count of the frames playing was due to paint and painted.
export function playbackFrames(this: PlaybackHost): PlayedFrames {
  return this.playedFrames.counts();
}

// What an agent reads and sets of the view (playback and selection).
export function isPlaying(this: PlaybackHost): boolean {
  return this.rate !== 0;
}

export function setPlaying(this: PlaybackHost, playing: boolean): void {
  if (playing !== this.isPlaying()) this.setRate(playing ? 1 : 0);
}

export function selection(this: PlaybackHost): string[] {
  return this.selected ? [this.selected] : [];
}

export function select(this: PlaybackHost, clipIds: string[]): void {
  this.selected = clipIds[0] ?? null;
  this.render();
}

export function seek(this: PlaybackHost, us: number): void {
  this.playheadUs = Math.max(0, Math.round(us));
  this.renderPlayhead();
  this.effectsPanel.follow(this.playheadUs);
  this.handles.follow(this.playheadUs);
  this.sound.follow(this.session.doc, this.playheadUs, this.rate, this.lastTick);
  this.painter.request();
  this.tracking?.followPreview();
}
