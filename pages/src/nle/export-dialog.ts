// The export dialog: MP4 or GIF, quality, size, destination, then the job's
// progress with cancel and, once written, a way to the file's folder.
import { listen, type Json } from '../bridge';
import type { NleDocument } from './document';
import { button, el } from './dom';
import { HEIGHTS, exportRequest, finished, fraction, suggestedName, type ExportFormat, type ExportQuality, type JobProgress } from './export';
import type { Invoke } from './session';
import { text, type Language, type TextKey } from './texts';

export class ExportDialog {
  private readonly dialog: HTMLDialogElement;
  private format: ExportFormat = 'mp4';
  private outputPath: string | null = null;
  private job: JobProgress | null = null;
  private readonly pathLabel: HTMLElement;
  private readonly startButton: HTMLButtonElement;
  private readonly cancelButton: HTMLButtonElement;
  private readonly revealButton: HTMLButtonElement;
  private readonly bar: HTMLProgressElement;
  private readonly message: HTMLElement;
  private readonly quality: HTMLSelectElement;
  private readonly size: HTMLSelectElement;

  constructor(
    parent: HTMLElement,
    private readonly invoke: Invoke,
    private readonly language: Language,
    private readonly documentNow: () => NleDocument,
  ) {
    const t = (key: TextKey, n?: string) => text(key, language, n);
    this.dialog = el('dialog', 'nle-dialog', parent);
    this.dialog.setAttribute('aria-label', t('export'));
    el('h2', '', this.dialog, t('export'));
    const form = el('div', 'nle-fields', this.dialog);

    const formatRow = el('div', 'nle-field', form);
    el('span', '', formatRow, t('exportFormat'));
    const formats = el('div', 'nle-segmented', formatRow);
    for (const f of ['mp4', 'gif'] as const) {
      const b = button('', f.toUpperCase(), formats, () => {
        this.format = f;
        this.outputPath = null;
        this.render();
      });
      b.dataset.format = f;
    }

    const qualityRow = el('label', 'nle-field', form);
    el('span', '', qualityRow, t('exportQuality'));
    this.quality = el('select', '', qualityRow);
    for (const [value, key] of [['fast', 'qualityFast'], ['balanced', 'qualityBalanced'], ['quality', 'qualityBest']] as const) {
      const o = el('option', '', this.quality, t(key));
      o.value = value;
    }
    this.quality.value = 'balanced';

    const sizeRow = el('label', 'nle-field', form);
    el('span', '', sizeRow, t('exportSize'));
    this.size = el('select', '', sizeRow);
    for (const h of HEIGHTS) {
      const o = el('option', '', this.size, h === 0 ? t('sizeOriginal') : `${h}p`);
      o.value = String(h);
    }

    const destRow = el('div', 'nle-field', form);
    el('span', '', destRow, t('destination'));
    button('', t('chooseDestination'), destRow, () => void this.chooseDestination());
    this.pathLabel = el('p', 'nle-path nle-muted', this.dialog);

    this.bar = el('progress', 'nle-progress', this.dialog);
    this.bar.max = 1;
    this.message = el('p', 'nle-export-message', this.dialog);
    this.message.setAttribute('role', 'status');

    const actions = el('div', 'nle-dialog-actions', this.dialog);
    this.revealButton = button('', t('reveal'), actions, () => {
      if (this.job) void this.invoke('nle_reveal_export', { jobId: this.job.jobId }).catch((e) => (this.message.textContent = String(e)));
    });
    this.cancelButton = button('', t('cancel'), actions, () => void this.cancel());
    button('', t('close'), actions, () => this.dialog.close());
    this.startButton = button('nle-primary', t('startExport'), actions, () => void this.start());

    void listen('nle-job-progress', (payload: Json) => this.progress(payload as unknown as JobProgress)).catch(() => undefined);
  }

  open(): void {
    this.render();
    this.dialog.showModal();
  }

  private async chooseDestination(): Promise<void> {
    try {
      const path = await this.invoke('nle_choose_export_path', { fileName: suggestedName(this.documentNow()), extension: this.format });
      if (typeof path === 'string' && path) this.outputPath = path;
    } catch (error) {
      this.message.textContent = String(error);
    }
    this.render();
  }

  private async start(): Promise<void> {
    if (!this.outputPath || (this.job && !finished(this.job))) return;
    const request = exportRequest(this.documentNow(), {
      format: this.format,
      quality: this.quality.value as ExportQuality,
      height: Number(this.size.value),
      outputPath: this.outputPath,
    });
    try {
      this.job = (await this.invoke('nle_start_export', { request })) as JobProgress;
      this.message.textContent = '';
    } catch (error) {
      this.job = null;
      this.message.textContent = text('exportFailed', this.language, String(error));
    }
    this.render();
  }

  private async cancel(): Promise<void> {
    if (!this.job || finished(this.job)) return;
    try {
      await this.invoke('nle_cancel_job', { jobId: this.job.jobId });
    } catch (error) {
      this.message.textContent = String(error);
    }
  }

  private progress(job: JobProgress): void {
    if (!this.job || !job || job.jobId !== this.job.jobId) return;
    this.job = job;
    if (job.phase === 'completed') this.message.textContent = text('exportDone', this.language, job.outputPath ?? '');
    else if (job.phase === 'failed') this.message.textContent = text('exportFailed', this.language, job.error ?? '');
    else if (job.phase === 'cancelled') this.message.textContent = text('exportCancelled', this.language);
    this.render();
  }

  private render(): void {
    for (const b of this.dialog.querySelectorAll<HTMLButtonElement>('[data-format]'))
      b.setAttribute('aria-pressed', String(b.dataset.format === this.format));
    this.pathLabel.textContent = this.outputPath ?? text('noDestination', this.language);
    const running = this.job !== null && !finished(this.job);
    this.startButton.disabled = !this.outputPath || running;
    this.cancelButton.disabled = !running || this.job?.cancellable === false;
    this.revealButton.disabled = this.job?.phase !== 'completed';
    this.bar.hidden = this.job === null;
    this.bar.value = this.job ? fraction(this.job) : 0;
  }
}
