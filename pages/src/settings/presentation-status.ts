// Beneath the Overview's start buttons: the latest presentation recording
// with a way into the editor, and what became of the camera recording that
// the recording windows attach to a finished recording's project.
import { listen, type Json } from '../bridge';
import { h } from '../shared/dom';
import type { ControlContext } from './control-context';
import { text, type Language } from './texts';
import { openEditorOn, projectOfRecording } from './video-editor';
import { errorText } from '../shared/error-text';
import { runtimeOf } from '../shared/recording-model';

export interface PresentationSummary {
  videoPath: string;
  width: number;
  height: number;
  durationMs: number;
}

export function presentationOf(value: Json | undefined): PresentationSummary | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  if (typeof value.videoPath !== 'string' || value.videoPath === '') return undefined;
  const n = (v: Json | undefined) => (typeof v === 'number' && v >= 0 ? v : 0);
  return { videoPath: value.videoPath, width: n(value.width), height: n(value.height), durationMs: n(value.durationMs) };
}

export function presentationText(p: PresentationSummary, language: Language): string {
  const seconds = Math.round(p.durationMs / 1000);
  const time = `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
  return text('presentationLatest', language).replace('{name}', fileName(p.videoPath)) + ` · ${p.width}×${p.height} · ${time}`;
}

// The camera's state as the recording windows announce it.
export type CameraAttachment = { state: 'pending' } | { state: 'attached'; projectPath: string } | { state: 'failed'; message: string };

export function attachmentText(a: CameraAttachment, language: Language): string {
  if (a.state === 'pending') return text('cameraPending', language);
  if (a.state === 'attached') return text('cameraAttached', language).replace('{name}', fileName(a.projectPath));
  return text('cameraFailed', language).replace('{message}', a.message);
}

// A presentation recording has just become the latest: it is finished and
// its project written once the runtime reaches "ready".
export function presentationFinished(payload: unknown): boolean {
  const runtime = runtimeOf(payload);
  return runtime.phase === 'ready' && runtime.mode === 'presentation';
}

const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);
const field = (payload: unknown, key: string) =>
  typeof payload === 'object' && payload !== null && typeof (payload as Record<string, unknown>)[key] === 'string'
    ? ((payload as Record<string, unknown>)[key] as string) : '';

export function mountPresentationStatus(slot: HTMLElement, ctx: ControlContext): void {
  const language = ctx.language;
  const latest = h('span', { class: 'vx-row-hint', id: 'presentation-latest' });
  const open = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: 'presentation-open', hidden: true }, text('galleryOpenInEditor', language));
  const camera = h('p', { class: 'vx-row-hint', id: 'camera-attachment', role: 'status', hidden: true });
  const cameraOpen = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: 'camera-attachment-open', hidden: true }, text('galleryOpenInEditor', language));
  slot.append(h('div', { class: 'vx-start-presentation' }, latest, open), h('div', { class: 'vx-start-presentation' }, camera, cameraOpen));
  let project = '';
  open.addEventListener('click', () => void openEditorOn(ctx.invoke, project).catch((e) => ctx.notifyError(errorText(e))));
  let attachedTo = '';
  cameraOpen.addEventListener('click', () => void openEditorOn(ctx.invoke, attachedTo).catch((e) => ctx.notifyError(errorText(e))));

  const refresh = () =>
    void ctx.invoke('get_presentation_project').then((value) => {
      const p = presentationOf(value as Json);
      latest.textContent = p ? presentationText(p, language) : '';
      project = p ? projectOfRecording(p.videoPath) : '';
      open.hidden = !p;
    }, () => undefined);
  const show = (a: CameraAttachment) => {
    camera.hidden = false;
    camera.textContent = attachmentText(a, language);
    camera.classList.toggle('is-error', a.state === 'failed');
    attachedTo = a.state === 'attached' ? a.projectPath : '';
    cameraOpen.hidden = attachedTo === '';
  };
  refresh();
  const offs = [
    listen('nle-recording-webcam-pending', () => show({ state: 'pending' })),
    listen('nle-recording-webcam-attached', (p) => show({ state: 'attached', projectPath: field(p, 'projectPath') })),
    listen('nle-recording-webcam-attachment-failed', (p) => {
      const message = field(p, 'message');
      show({ state: 'failed', message });
      ctx.notifyError(attachmentText({ state: 'failed', message }, language));
    }),
    // The presentation's edits now show the camera; the project named is
    // the one the camera went into, when the windows said so.
    listen('presentation-project-webcam-attached', () => {
      show({ state: 'attached', projectPath: attachedTo || project });
      refresh();
    }),
    listen('video-runtime-changed', (payload) => {
      if (presentationFinished(payload)) refresh();
    }),
  ];
  const watch = window.setInterval(() => {
    if (slot.isConnected) return;
    window.clearInterval(watch);
    for (const off of offs) void off.then((f) => f());
  }, 1000);
}
