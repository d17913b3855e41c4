// Recordings that an interruption left unfinished: the screen recordings
// still named ".partial.mp4" in the video folder and the camera streams
// left in the webcam spool. The list stands above every panel while there
// is anything in it, so the user meets it on the first look at the window.
import { listen, type CommandName } from '../bridge';
import { h } from '../shared/dom';
import type { ControlContext } from './control-context';
import { recordingLive } from './start';
import { runtimeOf } from '../shared/recording-model';
import { formatBytes, formatWhen } from './gallery-model';
import { text, type Language } from './texts';
import { errorText } from '../shared/error-text';
import { MEDIA_CHANGED_EVENT } from './panels';

export interface InterruptedVideo {
  path: string;
  sizeBytes: number;
  modifiedUnixMs: number;
}

export interface InterruptedCamera {
  id: string;
  bytes: number;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);
const entries = (value: unknown): Record<string, unknown>[] =>
  Array.isArray(value) ? value.filter((v): v is Record<string, unknown> => typeof v === 'object' && v !== null) : [];

export function videosOf(value: unknown): InterruptedVideo[] {
  return entries(value)
    .filter((v) => typeof v.path === 'string' && v.path !== '')
    .map((v) => ({ path: v.path as string, sizeBytes: num(v.sizeBytes), modifiedUnixMs: num(v.modifiedUnixMs) }));
}

export function camerasOf(value: unknown): InterruptedCamera[] {
  return entries(value)
    .filter((v) => typeof v.id === 'string' && v.id !== '')
    .map((v) => ({ id: v.id as string, bytes: num(v.bytes) }));
}

export function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// A list that cannot be read offers nothing: the folder may simply not
// exist yet, and the other list still counts.
async function listed<T>(ctx: ControlContext, command: CommandName, parse: (v: unknown) => T[]): Promise<T[]> {
  return ctx.invoke(command).then(parse, () => []);
}

// The one listener of each list, replaced at each reading.
const waiting = new WeakMap<HTMLElement, Promise<() => void>>();

// Reads the list again when a recording ends (`live`: one runs now) or,
// when none runs, once one starts; a list taken off the page stops.
function waitForRecording(slot: HTMLElement, live: boolean, again: () => void): void {
  void waiting.get(slot)?.then((f) => f());
  const off = listen('video-runtime-changed', (payload) => {
    if (slot.isConnected && recordingLive(runtimeOf(payload)) === live) return;
    void off.then((f) => f());
    if (waiting.get(slot) === off) waiting.delete(slot);
    if (slot.isConnected) again();
  });
  waiting.set(slot, off);
}

export async function mountInterrupted(slot: HTMLElement, ctx: ControlContext, notify: (message: string) => void): Promise<void> {
  const [videos, cameras, runtime] = await Promise.all([
    listed(ctx, 'list_recoverable_video_sessions', videosOf),
    listed(ctx, 'recording_webcam_recovery_list', camerasOf),
    ctx.invoke('get_video_runtime').then(runtimeOf, () => runtimeOf(null)),
  ]);
  if (!slot.isConnected) return;
  // The recording running now writes its own ".partial.mp4": nothing to
  // recover while it lasts; the list is read again once it has ended. One
  // that starts while the list is shown may leave something (a quick
  // recording's camera waits in the spool): the list then waits the same.
  const live = recordingLive(runtime);
  if (live) slot.replaceChildren();
  waitForRecording(slot, live, () => void mountInterrupted(slot, ctx, notify));
  if (live) return;
  if (videos.length === 0 && cameras.length === 0) {
    slot.replaceChildren();
    return;
  }
  const language = ctx.language;
  const again = () => void mountInterrupted(slot, ctx, notify);
  // A camera's recording that is in no project is kept in the spool, a
  // quick recording's among them, which ended as it should: those are not
  // called interrupted.
  slot.replaceChildren(
    ...(videos.length > 0 ? [listSection('interrupted', 'interruptedTitle', 'interruptedLead', language,
      videos.map((v, i) => videoRow(v, i, language, ctx, notify, again)))] : []),
    ...(cameras.length > 0 ? [listSection('camera-recordings', 'cameraRecordingsTitle', 'cameraRecordingsLead', language,
      cameras.map((c, i) => cameraRow(c, i, language, ctx, notify, again)))] : []));
}

function listSection(id: string, title: 'interruptedTitle' | 'cameraRecordingsTitle',
  lead: 'interruptedLead' | 'cameraRecordingsLead', language: Language, rows: HTMLElement[]): HTMLElement {
  return h('section', { class: 'vx-banner vx-banner-warning vx-interrupted', id, 'aria-labelledby': id + '-title' },
    h('strong', { class: 'vx-banner-title', id: id + '-title' }, text(title, language)),
    h('p', {}, text(lead, language)),
    h('ul', { class: 'vx-interrupted-list' }, ...rows));
}

function row(id: string, name: string, facts: string, action: HTMLButtonElement): HTMLElement {
  return h('li', { class: 'vx-interrupted-item', id },
    h('div', { class: 'vx-row-text' }, h('span', { class: 'vx-row-label vx-mono' }, name), h('span', { class: 'vx-row-hint' }, facts)),
    action);
}

function videoRow(v: InterruptedVideo, i: number, language: Language, ctx: ControlContext,
  notify: (m: string) => void, again: () => void): HTMLElement {
  const button = h('button', { type: 'button', class: 'vx-button', id: `interrupted-recover-${i}` }, text('interruptedRecover', language));
  button.addEventListener('click', () => {
    button.disabled = true;
    void ctx.invoke('recover_video_session', { path: v.path }).then(
      (path) => {
        notify(text('interruptedRecovered', language).replace('{name}', fileName(String(path))));
        window.dispatchEvent(new CustomEvent(MEDIA_CHANGED_EVENT));
        again();
      },
      (e) => {
        button.disabled = false;
        ctx.notifyError(errorText(e));
      });
  });
  const facts = `${formatWhen(v.modifiedUnixMs, language, Date.now())} · ${formatBytes(v.sizeBytes, language)}`;
  return row(`interrupted-video-${i}`, fileName(v.path), facts, button);
}

function cameraRow(c: InterruptedCamera, i: number, language: Language, ctx: ControlContext,
  notify: (m: string) => void, again: () => void): HTMLElement {
  const button = h('button', { type: 'button', class: 'vx-button', id: `interrupted-export-${i}` }, text('interruptedExport', language));
  button.addEventListener('click', () => {
    button.disabled = true;
    void ctx.invoke('recording_webcam_recovery_export', { id: c.id }).then(
      (path) => {
        button.disabled = false;
        // No answer means the user closed the save dialog.
        if (typeof path === 'string' && path !== '') notify(text('interruptedExported', language).replace('{path}', path));
        again();
      },
      (e) => {
        button.disabled = false;
        ctx.notifyError(errorText(e));
      });
  });
  // The spool's file name is the program's own; the size tells them apart.
  return row(`interrupted-camera-${i}`, text('interruptedCamera', language), formatBytes(c.bytes, language), button);
}
