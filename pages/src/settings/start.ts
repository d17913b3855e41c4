// The overview's start buttons (captures, recordings, the collage) and the
// running recording's live state: its time, pause and stop.
import { listen, type CommandName } from '../bridge';
import { h } from '../shared/dom';
import type { ControlContext } from './control-context';
import { text, type TextKey } from './texts';
import { mountPresentationStatus } from './presentation-status';
import { RuntimeOrder, formatElapsed, pauseButton, runtimeOf, statusText, stopEnabled, type Runtime } from '../shared/recording-model';
import { STOPPED_CLOCK, clockMs, followRuntime } from '../shared/recording-bar-clock';
import { errorText } from '../shared/error-text';

export const START_ACTIONS: { id: string; command: CommandName; label: TextKey }[] = [
  { id: 'start-screenshot', command: 'begin_screenshot', label: 'actionScreenshot' },
  { id: 'start-recognize', command: 'begin_capture', label: 'actionRecognize' },
  { id: 'start-screenshot-group', command: 'begin_screenshot_group', label: 'actionScreenshotGroup' },
  { id: 'start-quick-recording', command: 'begin_quick_recording', label: 'actionRecordQuick' },
  { id: 'start-presentation-recording', command: 'begin_presentation_recording', label: 'actionRecordPresentation' },
];

// The live strip shows from the countdown until the file is written.
export function recordingLive(rt: Runtime): boolean {
  return rt.phase === 'countdown' || rt.phase === 'recording' || rt.phase === 'paused' || rt.phase === 'finalizing';
}

export function mountStart(slot: HTMLElement, ctx: ControlContext): void {
  const language = ctx.language;
  slot.classList.add('vx-start');
  const run = (command: CommandName, args?: Record<string, unknown>) =>
    void ctx.invoke(command, args).catch((e) => ctx.notifyError(errorText(e)));
  const buttons = START_ACTIONS.map((a) => {
    const b = h('button', { type: 'button', class: 'vx-button', id: a.id }, text(a.label, language));
    b.addEventListener('click', () => run(a.command));
    return b;
  });
  const status = h('span', { class: 'vx-start-status', id: 'recording-status' });
  const time = h('span', { class: 'vx-start-time vx-mono', id: 'recording-time', 'aria-live': 'off' });
  const pause = h('button', { type: 'button', class: 'vx-button', id: 'recording-pause' });
  const stop = h('button', { type: 'button', class: 'vx-button', id: 'recording-stop' }, text('recordingStop', language));
  const live = h('div', { class: 'vx-start-live', id: 'recording-live', role: 'status', hidden: true }, status, time, h('span', { class: 'vx-spacer' }), pause, stop);
  slot.replaceChildren(h('div', { class: 'vx-start-actions' }, ...buttons), live);
  mountPresentationStatus(slot, ctx);

  let runtime = runtimeOf(null);
  let clock = STOPPED_CLOCK;
  const order = new RuntimeOrder();
  const draw = () => {
    live.hidden = !recordingLive(runtime);
    status.textContent = statusText(runtime, false, language);
    time.textContent = formatElapsed(clockMs(clock, performance.now()));
    const p = pauseButton(runtime, false, false, language);
    pause.textContent = p.label;
    pause.disabled = !p.enabled;
    stop.disabled = !stopEnabled(runtime, false);
  };
  // The time is drawn twice a second only while a recording is live: with
  // none the strip stands still and the window draws nothing.
  let tick: number | undefined;
  const follow = () => {
    const live = recordingLive(runtime);
    if (live && tick === undefined) tick = window.setInterval(() => (slot.isConnected ? draw() : stopAll()), 500);
    if (!live && tick !== undefined) {
      window.clearInterval(tick);
      tick = undefined;
    }
  };
  const set = (value: unknown) => {
    runtime = runtimeOf(value);
    clock = followRuntime(clock, runtime, performance.now());
    draw();
    follow();
  };
  pause.addEventListener('click', () => run('set_video_recording_paused', { paused: runtime.phase !== 'paused' }));
  stop.addEventListener('click', () => run('stop_video_recording'));

  const unlisten = listen('video-runtime-changed', (payload) => {
    // A strip the panel has left behind stops listening at the next change.
    if (!slot.isConnected) return stopAll();
    order.event();
    set(payload);
  });
  function stopAll() {
    if (tick !== undefined) window.clearInterval(tick);
    tick = undefined;
    void unlisten.then((off) => off());
  }
  const ticket = order.ticket();
  void ctx.invoke('get_video_runtime').then((rt) => {
    if (order.current(ticket)) set(rt);
  }, () => draw());
}
