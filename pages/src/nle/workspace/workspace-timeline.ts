// The editor workspace's timeline: the ruler, the playhead and clock, the
// tracks with their clips, and the whole view drawn anew after each change.
import {
  exportedLength, findClip, frameRateOf, frameToUs, linkedIds, sequenceEnd, sequenceTracks, snap, snapPoints, trimClip, usToFrame,
  type ClipRecord, type NleDocument, type Obj,
} from '../document/document';
import { clockTime, el, secondsMark, timecode } from '../dom';
import { laneAt, moveClipToTrack } from '../timeline/track-moves';
import { dissolvesUnderNext } from '../timeline/transitions';
import { effectText } from '../effects/effects-texts';
import { renderTracks } from '../inspector/inspector-tracks';
import { renderTelemetryLane, type TelemetryLaneContext } from '../timeline/telemetry-lane';
import { waveformElement } from '../timeline/waveform';
import { drawKeyMarks } from '../timeline/key-marks';
import { text } from '../texts';
import { shownName, shownNameOr } from '../document/shown-names';
import { markOffline } from '../media/missing-media';
import { refusal } from '../refusal';
import type { WorkspaceHost } from './workspace-host';

// What the timeline's work uses of the workspace.
export type TimelineHost = Pick<
  WorkspaceHost,
  'admitMaster' | 'clock' | 'edit' | 'envelopes' | 'fps' | 'inUs' | 'invoke' | 'jumpedAt' | 'lanes' | 'language' | 'motionPanel'
  | 'offline' | 'outUs' | 'painter' | 'playheadLine' | 'playheadUs' | 'proxies' | 'rangeLabel' | 'rate' | 'redoButton'
  | 'render' | 'renderBin' | 'renderCaptions' | 'renderClip' | 'renderClock' | 'renderInspector' | 'renderPlayhead'
  | 'resources' | 'ruler' | 'scroller' | 'scrubFrom' | 'seek' | 'selected' | 'session' | 'setStatus' | 'showHandles'
  | 'snapButton' | 'snapping' | 'sound' | 'statusDetail' | 'statusKey' | 'telemetryLane' | 'tell' | 'thumbnails'
  | 'trackPanel' | 'tracking' | 'undoButton' | 'us' | 'x' | 'zoom'
>;

const SNAP_PX = 8;

export function x(this: TimelineHost, us: number): number {
  return (us / 1_000_000) * this.zoom;
}

export function us(this: TimelineHost, x: number): number {
  return Math.max(0, Math.round((x / this.zoom) * 1_000_000));
}

// The line stands where the frame on screen begins, the instant the clock
// reads and the picture shows.
export function renderPlayhead(this: TimelineHost): void {
  this.playheadLine.style.transform = `translateX(${this.x(shownFrameUs(this.session.doc, this.playheadUs))}px)`;
  this.renderClock();
}

// Written only when it reads differently: a new text is laid out again.
export function renderClock(this: TimelineHost): void {
  const doc = this.session.doc;
  const shown = clockText(doc, this.playheadUs);
  const frame = String(usToFrame(this.playheadUs, frameRateOf(doc)));
  if (this.clock.textContent !== shown) this.clock.textContent = shown;
  if (this.clock.dataset.frame !== frame) this.clock.dataset.frame = frame;
}

// The start of the frame a playhead stands in.
export function shownFrameUs(doc: NleDocument, playheadUs: number): number {
  const rate = frameRateOf(doc);
  return frameToUs(usToFrame(playheadUs, rate), rate);
}

// The transport's clock: the time of the frame on screen, then the length
// the export writes.
export function clockText(doc: NleDocument, playheadUs: number): string {
  return `${clockTime(shownFrameUs(doc, playheadUs))} / ${clockTime(exportedLength(doc))}`;
}

export function render(this: TimelineHost): void {
  const doc = this.session.doc;
  this.undoButton.disabled = !this.session.canUndo();
  this.redoButton.disabled = !this.session.canRedo();
  this.snapButton.setAttribute('aria-pressed', String(this.snapping));
  if (this.selected && !findClip(doc, this.selected)) this.selected = null;
  this.proxies.ensure(this.session.projectPath, doc);
  this.thumbnails.ensure(this.session.projectPath, doc);
  this.envelopes.ensure(this.session.projectPath, doc);
  // An edit changes the sound waiting at the paused playhead, or the one
  // playing.
  this.sound.follow(doc, this.playheadUs, this.rate, performance.now());
  this.renderBin(doc);
  this.renderInspector(doc);
  this.showHandles(doc);
  this.renderCaptions(doc);
  renderTracks(this.trackPanel, { doc, language: this.language, edit: (apply, refusal) => void this.edit('tracks', apply, refusal) });
  this.motionPanel.render(this.trackPanel, {
    doc, invoke: this.invoke, language: this.language, projectPath: this.session.projectPath, playhead: () => this.playheadUs,
    edit: (apply) => void this.edit('timeline', apply),
    tell: (message, failed) => (failed ? this.setStatus('editFailed', message) : this.tell(message)),
    admit: (master) => this.admitMaster(master),
    renamed: () => this.render(),
  });
  const fps = this.fps();
  const end = sequenceEnd(doc);
  const width = this.x(Math.max(end, this.playheadUs) + 10_000_000);
  this.ruler.replaceChildren();
  this.ruler.style.width = this.lanes.style.width = `${width}px`;
  const step = [1, 2, 5, 10, 30, 60, 300].find((s) => s * this.zoom >= 70) ?? 600;
  for (let s = 0; this.x(s * 1_000_000) < width; s += step) {
    const tick = el('span', 'nle-tick', this.ruler, secondsMark(s * 1_000_000));
    tick.style.left = `${this.x(s * 1_000_000)}px`;
  }
  if (this.inUs !== null || this.outUs !== null) {
    const a = this.inUs ?? 0;
    const b = this.outUs ?? end;
    const range = el('span', 'nle-io', this.ruler);
    range.style.left = `${this.x(Math.min(a, b))}px`;
    range.style.width = `${Math.abs(this.x(b) - this.x(a))}px`;
    this.rangeLabel.textContent = text('inOut', this.language, `${timecode(Math.min(a, b), fps)} – ${timecode(Math.max(a, b), fps)}`);
  } else this.rangeLabel.textContent = '';
  this.lanes.replaceChildren();
  for (const track of sequenceTracks(doc)) {
    const lane = el('div', `nle-lane nle-lane-${track.kind}`, this.lanes);
    lane.classList.toggle('nle-track-locked', track.locked === true);
    lane.classList.toggle('nle-track-hidden', track.visible === false);
    lane.setAttribute('aria-label', shownName(track.name, this.language));
    lane.dataset.trackId = track.id;
    el('span', 'nle-lane-name', lane, shownName(track.name, this.language));
    lane.addEventListener('mousedown', (e) => {
      if (e.target !== lane) return;
      this.selected = null;
      this.scrubFrom(e);
      this.render();
    });
    for (const clip of track.clips) this.renderClip(lane, clip, track.kind === 'audio');
    if (track.kind === 'telemetry') renderTelemetryLane(lane, track, this.telemetryLane(doc));
  }
  this.renderPlayhead();
  this.painter.request();
  this.tracking?.followPreview();
  if (this.statusKey) this.setStatus(this.statusKey, this.statusDetail);
}

export function telemetryLane(this: TimelineHost, doc: NleDocument): TelemetryLaneContext {
  const resourceFor = (id: string) => this.resources.get(String((doc.assets[id]?.location as Obj | null)?.path ?? '')) ?? null;
  return { doc, language: this.language, fps: this.fps(), x: (us) => this.x(us), resourceFor, loaded: () => this.render() };
}

// A transition's length, drawn over the clip's edge it shapes; a dissolve
// into the next clip is drawn on the next clip, where the export mixes the
// two pictures.
function transitionBands(this: TimelineHost, node: HTMLElement, clip: ClipRecord): void {
  for (const edge of ['transitionIn', 'transitionOut'] as const) {
    const tr = clip[edge] as Obj | null | undefined;
    if (!tr || typeof tr.durationUs !== 'number') continue;
    if (edge === 'transitionOut' && dissolvesUnderNext(this.session.doc, clip.id)) continue;
    const band = el('span', `nle-transition nle-${edge}`, node);
    band.dataset.kind = String(tr.kind);
    band.style.width = `${Math.min(this.x(clip.durationUs), this.x(tr.durationUs))}px`;
  }
}

export function renderClip(this: TimelineHost, lane: HTMLElement, clip: ClipRecord, sound: boolean): void {
  const doc = this.session.doc;
  const node = el('div', 'nle-clip', lane);
  node.tabIndex = 0;
  node.dataset.clipId = clip.id;
  node.style.left = `${this.x(clip.timelineStartUs)}px`;
  node.style.width = `${Math.max(2, this.x(clip.durationUs))}px`;
  const selectedGroup = this.selected ? linkedIds(doc, this.selected) : [];
  if (selectedGroup.includes(clip.id)) node.classList.add('nle-selected');
  const asset = doc.assets[clip.assetId];
  if (asset && asset.kind !== 'text' && this.offline(asset)) markOffline(node, this.language);
  const wave = sound ? (this.envelopes.waveform(clip.assetId) ?? this.thumbnails.waveform(clip.assetId)) : null;
  if (wave) node.appendChild(waveformElement(wave, clip.sourceStartUs, clip.sourceDurationUs, this.x(clip.durationUs)));
  // A caption document's name is the program's own file name, no name for a person.
  const label = asset?.kind === 'caption' ? text('captions', this.language) : shownNameOr(clip.name, asset?.kind, this.language);
  el('span', 'nle-clip-name', node, label);
  transitionBands.call(this, node, clip);
  drawKeyMarks(node, clip, (t) => this.x(t));
  node.setAttribute('aria-label', `${label} ${timecode(clip.timelineStartUs, this.fps())}`);
  const left = el('span', 'nle-grip nle-grip-start', node);
  const right = el('span', 'nle-grip nle-grip-end', node);
  node.addEventListener('focus', () => {
    if (this.selected === clip.id) return;
    this.selected = clip.id;
    this.render();
    (this.lanes.querySelector(`[data-clip-id="${clip.id}"]`) as HTMLElement | null)?.focus();
  });
  const drag = (e: MouseEvent, mode: 'move' | 'start' | 'end') => {
    if (e.button !== 0) return;
    // A locked track's clips stay where they are.
    if (findClip(doc, clip.id)?.track.locked === true) {
      e.preventDefault();
      this.setStatus('editFailed', effectText('trackLocked', this.language));
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    this.selected = clip.id;
    const startX = e.clientX;
    const startY = e.clientY;
    let dy = 0;
    const ignore = new Set(linkedIds(doc, clip.id));
    const points = snapPoints(doc, ignore, this.playheadUs);
    const threshold = this.us(SNAP_PX);
    const origin = mode === 'end' ? clip.timelineStartUs + clip.durationUs : clip.timelineStartUs;
    let target = origin;
    const moveTo = (clientX: number) => {
      let at = origin + Math.round(((clientX - startX) / this.zoom) * 1_000_000);
      if (this.snapping) {
        if (mode === 'move') {
          // Either edge of the moved clip may meet a point.
          const byStart = snap(at, points, threshold);
          const byEnd = snap(at + clip.durationUs, points, threshold) - clip.durationUs;
          at = byStart !== at ? byStart : byEnd;
        } else at = snap(at, points, threshold);
      }
      target = Math.max(0, at);
      node.style.transform = mode === 'move' ? `translate(${this.x(target) - this.x(origin)}px, ${dy}px)` : '';
      if (mode !== 'move') {
        const a = mode === 'start' ? target : clip.timelineStartUs;
        const b = mode === 'end' ? target : clip.timelineStartUs + clip.durationUs;
        node.style.left = `${this.x(a)}px`;
        node.style.width = `${Math.max(2, this.x(b - a))}px`;
      }
    };
    const up = (ev: MouseEvent) => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', up);
      // Dropped over another lane, the clip goes to that track.
      const onto = mode === 'move' ? laneAt(this.lanes, ev.clientY) : undefined;
      const trackId = onto ?? findClip(doc, clip.id)!.track.id;
      if (target === origin && trackId === findClip(doc, clip.id)!.track.id) {
        this.render();
        return;
      }
      const at = target;
      const refusal = mode === 'move' ? effectText('moveRefused', this.language) : undefined;
      const apply = (d: NleDocument) => (mode === 'move' ? moveClipToTrack(d, clip.id, trackId, at) : trimClip(d, clip.id, mode, at));
      void this.edit('timeline', apply, refusal).then(() => this.render());
    };
    const onMove = (ev: MouseEvent) => {
      dy = ev.clientY - startY;
      moveTo(ev.clientX);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', up);
    this.render();
  };
  node.addEventListener('mousedown', (e) => drag(e, 'move'));
  left.addEventListener('mousedown', (e) => drag(e, 'start'));
  right.addEventListener('mousedown', (e) => drag(e, 'end'));
}

export function scrubFrom(this: TimelineHost, e: MouseEvent): void {
  if (e.button !== 0) return;
  const box = this.scroller.getBoundingClientRect();
  const to = (clientX: number) => this.seek(this.us(clientX - box.left + this.scroller.scrollLeft));
  // The press is a jump, its exact frame asked at once; the moves after it
  // scrub.
  this.jumpedAt = performance.now();
  to(e.clientX);
  const onMove = (ev: MouseEvent) => to(ev.clientX);
  const up = () => {
    window.removeEventListener('mousemove', onMove);
    window.removeEventListener('mouseup', up);
  };
  window.addEventListener('mousemove', onMove);
  window.addEventListener('mouseup', up);
}
