// The updater panel of the settings window: the update's state, the
// download's figures, the owners an installation waits for, and one
// button for the step that comes next. Kept current while shown.
import { h } from '../shared/dom';
import type { ControlContext } from './control-context';
import { formatBytes } from './gallery-model';
import { pollDelayMs } from './updater-model';
import { UpdaterRoad, type RoadState } from './updater-road';
import { refusalOf } from './updater-refusal';
import { headlineText, refusalText, updaterText, waitingText } from './updater-texts';
import { text, type Language } from './texts';

let road: UpdaterRoad | undefined;

export function mountUpdater(slot: HTMLElement, ctx: ControlContext): void {
  const language = ctx.language;
  slot.classList.add('vx-updater');
  const headline = h('p', { class: 'vx-updater-headline', id: 'updater-headline', role: 'status' });
  const version = h('p', { class: 'vx-muted', id: 'updater-version', hidden: true });
  const bar = h('progress', { class: 'vx-updater-bar', id: 'updater-bar', max: 100, 'aria-label': updaterText('progress', language) });
  const figures = h('span', { class: 'vx-updater-figures vx-mono', id: 'updater-figures' });
  const progress = h('div', { class: 'vx-updater-progress', id: 'updater-progress', hidden: true }, bar, figures);
  const waiting = h('div', { class: 'vx-updater-waiting', id: 'updater-waiting', hidden: true });
  const refusal = h('p', { class: 'vx-updater-refusal', id: 'updater-refusal', role: 'alert', hidden: true });
  const primary = h('button', { type: 'button', class: 'vx-button vx-button-primary', id: 'updater-primary', hidden: true });
  const cancel = h('button', { type: 'button', class: 'vx-button', id: 'updater-cancel', hidden: true });
  // The refusal's code for a report, after the buttons, so that the keys
  // reach Install the same way whether or not a refusal is shown.
  const code = h('div', { class: 'vx-mono' });
  const details = h('details', { class: 'vx-notice-details', id: 'updater-refusal-details', hidden: true },
    h('summary', {}, text('noticeDetails', language)), code);
  slot.replaceChildren(headline, version, progress, waiting, refusal, h('div', { class: 'vx-updater-actions' }, primary, cancel), details);

  const draw = (state: RoadState) => {
    const { view } = state;
    slot.dataset.state = view.headline;
    headline.textContent = headlineText(view.headline, language);
    version.hidden = view.version === null || view.headline === 'notConfigured';
    version.textContent = `${updaterText('version', language)} ${view.version ?? ''}`;
    progress.hidden = view.progress === null || view.headline === 'notConfigured';
    if (view.progress) {
      bar.value = view.progress.percent;
      figures.textContent = progressText(view.progress, language);
      figures.title = `${view.progress.received} / ${view.progress.total}`;
      progress.dataset.received = String(view.progress.received);
      progress.dataset.total = String(view.progress.total);
    }
    waiting.hidden = view.waiting.length === 0;
    waiting.replaceChildren(h('span', { class: 'vx-muted' }, updaterText('waitingFor', language)),
      h('ul', {}, ...view.waiting.map((name) => h('li', { 'data-waiting': name }, waitingText(name, language)))));
    refusal.hidden = state.refusal === null;
    refusal.textContent = state.refusal === null ? '' : refusalText(state.refusal, language);
    details.hidden = state.refusal === null;
    code.textContent = state.refusal === null ? '' : refusalOf(state.refusal).code;
    primary.hidden = view.primary === null;
    primary.disabled = state.busy;
    primary.textContent = view.primary === null ? '' : updaterText(view.primary, language);
    cancel.hidden = view.cancel === null;
    cancel.disabled = state.busy;
    cancel.textContent = view.cancel === 'preparation' ? updaterText('cancelPreparation', language) : updaterText('cancelDownload', language);
  };

  // One road for the page: a panel built again (another panel and back, a
  // language change) goes on with the preparation the user began.
  road ??= new UpdaterRoad(ctx.invoke);
  road.changed = draw;
  const current = road;
  let timer: number | undefined;
  const poll = () => {
    timer = undefined;
    if (!slot.isConnected) return;
    void current.refresh().then((state) => {
      if (slot.isConnected && timer === undefined) timer = window.setTimeout(poll, pollDelayMs(state.view));
    });
  };
  const soon = (step: Promise<RoadState>) => void step.then(() => {
    if (timer !== undefined) window.clearTimeout(timer);
    timer = window.setTimeout(poll, 0);
  });
  primary.addEventListener('click', () => soon(current.press()));
  cancel.addEventListener('click', () => soon(current.cancel()));
  draw(current.state());
  // The slot joins the document once the panel is built.
  timer = window.setTimeout(poll, 0);
}

function progressText(p: { received: number; total: number; percent: number }, language: Language): string {
  return `${formatBytes(p.received, language)} / ${formatBytes(p.total, language)} · ${p.percent}%`;
}
