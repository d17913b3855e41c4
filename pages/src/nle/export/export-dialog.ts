// The export dialog: MP4 or GIF, quality, size, route, destination, then the
// job's progress (share, frames, speed, time left, the route that runs) with
// cancel and, once written, a way to the file's folder. It speaks in plain
// sentences; the program's own wording of a refusal or failure waits under
// Details.
import { SaidWords } from '../said-words';
import { listen, type Json } from '../../bridge';
import type { NleDocument } from '../document/document';
import { button, el, tip } from '../dom';
import {
  DIALOG_DEFAULTS,
  HEIGHTS,
  clockText,
  finished,
  fraction,
  outputSize,
  progressFigures,
  requestedPipeline,
  startExport,
  suggestedName,
  type ExportFormat,
  type ExportQuality,
  type ExportRoute,
  type JobProgress,
} from './export';
import { editorCaptionRasters, type CueReader } from './export-captions';
import { captionPainter } from '../captions/caption-extended-painter';
import { shippedCaptionFonts } from '../captions/caption-fonts';
import type { Invoke } from '../document/session';
import { text, type Language, type TextKey } from '../texts';
import { causeSentence, destinationSentence, refusalSentence, routeName, words } from './export-words';
import { hasGraphicsCard } from './export-machine';
import { askReplace, baseName, detailsLine } from './export-question';
import { missingInFailure } from '../media/missing-media';
import { errorText, refusalCause, refusalCode } from '../../shared/error-text';
import './export-dialog.css';
import { localNumber } from '../../shared/local-number';

// A labelled choice of (value, text) options, set to `value`.
function selectRow(form: HTMLElement, label: string, options: [string, string][], value: string): HTMLSelectElement {
  const row = el('label', 'nle-field', form);
  el('span', '', row, label);
  const select = el('select', '', row);
  for (const [v, shown] of options) el('option', '', select, shown).value = v;
  select.value = value;
  return select;
}

// The route as the job stands: running while it runs, the one it was made
// with once done, nothing after a failure or a cancel (the message says it).
export function routeLine(job: JobProgress, route: string, language: Language): string {
  if (!finished(job)) return words('running', language, route);
  return job.phase === 'completed' ? words('ran', language, route) : '';
}

export class ExportDialog {
  private readonly dialog: HTMLDialogElement;
  private readonly words = new SaidWords();
  private readonly title: HTMLElement;
  private format: ExportFormat = 'mp4';
  private outputPath: string | null = null;
  private job: JobProgress | null = null;
  // From a press of Start until the program has answered it: a second press
  // meanwhile (the replace question, the captions being painted, the start
  // itself under load) would start a second export of the same file.
  private starting = false;
  private jobFps = 30;
  private refusal: string | null = null;
  private refusalText = '';
  // The failure's own text, for Details, and the refusal it came as (an
  // offline asset is named by its record).
  private failure: string | null = null;
  private failureRecord: unknown = null;
  private readonly hardwareAvailable = hasGraphicsCard();
  private readonly pathLabel: HTMLElement;
  private readonly startButton: HTMLButtonElement;
  private readonly cancelButton: HTMLButtonElement;
  private readonly revealButton: HTMLButtonElement;
  private readonly bar: HTMLProgressElement;
  private readonly message: HTMLElement;
  private readonly quality: HTMLSelectElement;
  private readonly size: HTMLSelectElement;
  private readonly route: HTMLSelectElement;
  private readonly hardware: HTMLInputElement;
  private readonly figures: HTMLElement;
  private readonly routeLine: HTMLElement;
  private readonly parent: HTMLElement;

  constructor(
    parent: HTMLElement,
    private readonly invoke: Invoke,
    public language: Language,
    private readonly documentNow: () => NleDocument,
    private readonly readCues: CueReader,
    // The sentence naming media whose file is gone, '' when none is.
    private readonly missing: () => string = () => '',
    // The click sounds' plan of the document (null: none wanted).
    private readonly clickPlan: (doc: NleDocument) => Promise<number[] | null> = async () => null,
  ) {
    const t = (key: TextKey, n?: string) => this.words.say((l) => text(key, l, n), language);
    this.parent = parent;
    this.dialog = el('dialog', 'nle-dialog', parent);
    this.words.own(this.dialog);
    this.dialog.setAttribute('aria-label', t('export'));
    this.title = el('h2', '', this.dialog, t('export'));
    const form = el('div', 'nle-fields', this.dialog);

    const formatRow = el('div', 'nle-field', form);
    el('span', '', formatRow, t('exportFormat'));
    const formats = el('div', 'nle-segmented', formatRow);
    for (const f of ['mp4', 'gif'] as const) {
      const b = button('', f.toUpperCase(), formats, () => {
        this.format = f;
        // The chosen place is kept; only the file's type follows the format.
        if (this.outputPath) this.outputPath = this.outputPath.replace(/(\.(mp4|gif))?$/i, `.${f}`);
        this.render();
      });
      b.dataset.format = f;
    }

    this.quality = selectRow(form, t('exportQuality'), [['fast', t('qualityFast')], ['balanced', t('qualityBalanced')], ['quality', t('qualityBest')]], DIALOG_DEFAULTS.quality);
    this.size = selectRow(form, t('exportSize'), HEIGHTS.map((h) => [String(h), h === 0 ? t('sizeOriginal') : `${h}p`]), String(DIALOG_DEFAULTS.height));
    this.route = selectRow(form, t('exportRoute'), [['auto', t('routeAuto')], ['vaderaziz', t('routeVaderaziz')], ['compatible', t('routeCompatible')]], DIALOG_DEFAULTS.route);

    const hardwareRow = el('label', 'nle-field', form);
    el('span', '', hardwareRow, t('hardwareAcceleration'));
    this.hardware = el('input', '', hardwareRow);
    this.hardware.type = 'checkbox';
    // Ticked only where there is a card to encode with; without one it
    // stays off and says why.
    this.hardware.checked = DIALOG_DEFAULTS.hardware && this.hardwareAvailable;
    this.hardware.disabled = !this.hardwareAvailable;
    if (!this.hardwareAvailable) tip(hardwareRow, this.words.say((l) => words('noGraphicsCard', l), language));

    const destRow = el('div', 'nle-field', form);
    el('span', '', destRow, t('destination'));
    button('', t('chooseDestination'), destRow, () => void this.chooseDestination());
    this.pathLabel = el('p', 'nle-path nle-muted', this.dialog);

    this.bar = el('progress', 'nle-progress', this.dialog);
    this.bar.max = 1;
    this.figures = el('p', 'nle-export-figures nle-muted', this.dialog);
    this.routeLine = el('div', 'nle-export-route nle-muted', this.dialog);
    this.message = el('div', 'nle-export-message', this.dialog);
    this.message.setAttribute('role', 'status');

    const actions = el('div', 'nle-dialog-actions', this.dialog);
    this.revealButton = button('', t('reveal'), actions, () => {
      if (this.job) void this.invoke('nle_reveal_export', { jobId: this.job.jobId }).catch((e) => (this.message.textContent = errorText(e)));
    });
    this.cancelButton = button('', t('cancel'), actions, () => void this.cancel());
    button('', t('close'), actions, () => this.dialog.close());
    this.startButton = button('nle-primary', t('startExport'), actions, () => void this.start());

    void listen('nle-job-progress', (payload: Json) => this.progress(payload as unknown as JobProgress)).catch(() => undefined);
  }

  // The interface language changed: what the dialog shows of a run is said
  // again in it (its standing words are reworded where they stand).
  reword(language: Language): void {
    this.language = language;
    this.words.retell(this.dialog, language);
    // The dialog's title and its start read alike in English ("Export")
    // and not in the others: each is said again by its own name.
    this.title.textContent = text('export', language);
    this.dialog.setAttribute('aria-label', text('export', language));
    this.startButton.textContent = text('startExport', language);
    this.startButton.setAttribute('aria-label', text('startExport', language));
    this.render();
  }

  open(): void {
    // A finished run is over: the dialog opens on the choices, not on the
    // last run's "100 %".
    if (this.job && finished(this.job)) this.clearRun();
    this.render();
    this.dialog.showModal();
  }

  private async chooseDestination(): Promise<void> {
    try {
      const path = await this.invoke('nle_choose_export_path', { fileName: suggestedName(this.documentNow()), extension: this.format });
      if (typeof path === 'string' && path) this.outputPath = path;
    } catch (error) {
      this.message.textContent = errorText(error);
    }
    this.render();
  }

  private clearRun(): void {
    this.job = null;
    this.refusal = null;
    this.refusalText = '';
    this.failure = null;
    this.failureRecord = null;
    this.message.replaceChildren();
  }

  private async start(): Promise<void> {
    if (this.starting || !this.outputPath || (this.job && !finished(this.job))) return;
    this.starting = true;
    this.render();
    try {
      await this.startOnce(this.outputPath);
    } finally {
      this.starting = false;
      this.render();
    }
  }

  private async startOnce(outputPath: string): Promise<void> {
    const missing = this.missing();
    if (missing) {
      this.clearRun();
      this.message.textContent = missing;
      return;
    }
    const replace = await askReplace(this.invoke, this.parent, this.language, outputPath);
    if (!replace) return;
    this.clearRun();
    this.render();
    const doc = this.documentNow();
    const choice = {
      format: this.format,
      quality: this.quality.value as ExportQuality,
      height: Number(this.size.value),
      outputPath,
      replaceExisting: replace === 'replace',
      route: this.route.value as ExportRoute,
      hardware: this.hardware.checked,
      hardwareAvailable: this.hardwareAvailable,
    };
    const size = outputSize(doc, choice);
    this.jobFps = size.fps;
    try {
      // The GPU route draws only the captions the page painted for it.
      const captions = requestedPipeline(choice) === 'vaderaziz' ? await editorCaptionRasters(doc, size, this.readCues, captionPainter, shippedCaptionFonts(this.invoke)) : null;
      const started = await startExport(this.invoke, doc, choice, captions, await this.clickPlan(doc));
      this.job = started.job;
      this.refusal = started.refusal;
      this.refusalText = started.refusalText ?? '';
    } catch (error) {
      this.job = null;
      // The fast route's refusal, asked for by name, comes as a record.
      this.failure = errorText(error);
      this.failureRecord = error;
    }
    this.showMessage();
  }

  private async cancel(): Promise<void> {
    if (!this.job || finished(this.job)) return;
    try {
      await this.invoke('nle_cancel_job', { jobId: this.job.jobId });
    } catch (error) {
      this.failure = errorText(error);
      this.failureRecord = error;
      this.showMessage();
    }
  }

  private progress(job: JobProgress): void {
    if (!this.job || !job || job.jobId !== this.job.jobId) return;
    const ended = !finished(this.job) && finished(job);
    this.job = job;
    if (job.phase === 'failed') {
      this.failure = job.error ?? '';
      // A run that failed on a file gone meanwhile names its asset.
      this.failureRecord = job;
    }
    if (ended) this.showMessage();
    this.render();
  }

  // What the run came to: done, cancelled, or a failure in one sentence
  // with the program's own text under Details.
  private showMessage(): void {
    const job = this.job;
    if (this.failure !== null) {
      // A refused destination is mended by choosing another, not by
      // another route; a busy one by waiting for the export writing it.
      const busy = refusalCause(this.failureRecord) === 'busy' ? words('busy', this.language) : '';
      const sentence =
        busy ||
        missingInFailure(this.failureRecord, this.documentNow(), this.language) ||
        destinationSentence(refusalCode(this.failureRecord), this.language) ||
        causeSentence(refusalCause(this.failureRecord), this.language) ||
        words('failed', this.language);
      this.message.replaceChildren(detailsLine(sentence, this.failure, this.language));
    }
    else if (job?.phase === 'completed') this.message.textContent = text('exportDone', this.language, baseName(job.outputPath ?? ''));
    else if (job?.phase === 'cancelled') this.message.textContent = text('exportCancelled', this.language);
    else this.message.replaceChildren();
  }

  private render(): void {
    for (const b of this.dialog.querySelectorAll<HTMLButtonElement>('[data-format]'))
      b.setAttribute('aria-pressed', String(b.dataset.format === this.format));
    this.pathLabel.textContent = this.outputPath ? baseName(this.outputPath) : text('noDestination', this.language);
    tip(this.pathLabel, this.outputPath ?? '');
    const running = this.job !== null && !finished(this.job);
    this.startButton.disabled = !this.outputPath || running || this.starting;
    this.cancelButton.disabled = !running || this.job?.cancellable === false;
    this.revealButton.disabled = this.job?.phase !== 'completed';
    this.bar.hidden = this.job === null;
    this.bar.value = this.job ? fraction(this.job) : 0;
    this.figures.textContent = this.job && this.job.phase !== 'failed' && this.job.phase !== 'cancelled' ? this.figureText(this.job) : '';
    this.showRoute();
  }

  private figureText(job: JobProgress): string {
    const f = progressFigures(job, this.jobFps);
    const parts = [`${f.percent} %`, text('progressFrames', this.language, `${f.framesDone} / ${f.frames}`)];
    if (!finished(job) && f.fps > 0) parts.push(text('progressSpeed', this.language, localNumber(f.fps, this.language, { max: 1 })) + ` (${localNumber(f.speed, this.language, { max: 2 })}×)`);
    if (!finished(job) && f.secondsLeft !== null) parts.push(text('progressLeft', this.language, clockText(f.secondsLeft)));
    return parts.join(' · ');
  }

  // The route that runs by a name a person knows, and why it is not the
  // fast one when it fell back: one sentence, the program's reasons under
  // Details. Drawn again only when what it says changes, so an open
  // Details stays open through the progress.
  private showRoute(): void {
    const job = this.job;
    const running = job?.backend ? routeLine(job, routeName(job.backend, this.language), this.language) : '';
    const why = this.refusal !== null ? refusalSentence(this.refusal, this.language) : '';
    const details = [this.refusalText, job?.fallbackReason ?? '', job?.backend ? `backend: ${job.backend}` : ''].filter((s) => s).join('\n');
    const key = JSON.stringify([running, why, details]);
    if (this.routeLine.dataset.shown === key) return;
    this.routeLine.dataset.shown = key;
    this.routeLine.replaceChildren();
    if (!job) return;
    if (running) el('p', '', this.routeLine, running);
    if (why || job.fallbackReason) this.routeLine.append(detailsLine(why, details, this.language));
  }
}
