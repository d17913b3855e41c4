// The speech models of the Captions panel and captions generated from a
// clip's speech. The program keeps the models (download, size, delete) and
// runs recognition as a job; the page shows both jobs' progress, lets the
// user cancel them, and adopts the caption file a finished recognition
// wrote, so the montage plays it on a caption track of its own.
import { WordedPart } from '../said-words';
import { localModelTexts } from './caption-model-names';
import { moveClip, sequenceTracks, type NleDocument } from '../document/document';
import './caption-models.css';
import { button, el, tip } from '../dom';
import { ProgressRow } from '../jobs/progress-row';
import { addCaptions, type AdoptedCaptions } from './captions';
import type { JobProgress } from '../export/export';
import type { Invoke } from '../document/session';
import type { Language } from '../texts';
import type { CommandName } from '../../bridge';
import { jobOf, replyOf } from '../jobs/job-reply';
import { RefusalLine, tellOutcome } from '../refusal';
import { errorText } from '../../shared/error-text';

const t3 = (ru: string, uk: string, en: string) => ({ ru, uk, en });

const TEXTS = {
  models: t3('Модели распознавания речи', 'Моделі розпізнавання мовлення', 'Speech recognition models'),
  download: t3('Скачать', 'Завантажити', 'Download'),
  remove: t3('Удалить', 'Видалити', 'Delete'),
  cancel: t3('Отмена', 'Скасувати', 'Cancel'),
  downloaded: t3('скачана', 'завантажено', 'downloaded'),
  megabytes: t3('{n} МБ', '{n} МБ', '{n} MB'),
  downloading: t3('Скачивание {n}%', 'Завантаження {n}%', 'Downloading {n}%'),
  listFailed: t3('Список моделей недоступен: {n}', 'Список моделей недоступний: {n}', 'The model list is unavailable: {n}'),
  downloadFailed: t3('Модель не скачана: {n}', 'Модель не завантажено: {n}', 'The model was not downloaded: {n}'),
  downloadCancelled: t3('Скачивание отменено', 'Завантаження скасовано', 'The download was cancelled'),
  deleteFailed: t3('Модель не удалена: {n}', 'Модель не видалено: {n}', 'The model was not deleted: {n}'),
  generate: t3('Субтитры из речи', 'Субтитри з мовлення', 'Captions from speech'),
  model: t3('Модель', 'Модель', 'Model'),
  language: t3('Язык речи', 'Мова мовлення', 'Speech language'),
  auto: t3('Определить', 'Визначити', 'Detect'),
  generating: t3('Распознавание речи {n}%', 'Розпізнавання мовлення {n}%', 'Recognising speech {n}%'),
  generated: t3('Субтитры добавлены: {n}', 'Субтитри додано: {n}', 'Captions added: {n}'),
  generateFailed: t3('Субтитры не созданы: {n}', 'Субтитри не створено: {n}', 'No captions were made: {n}'),
  generateCancelled: t3('Распознавание отменено', 'Розпізнавання скасовано', 'Recognition was cancelled'),
  noModel: t3('Сначала скачайте модель', 'Спочатку завантажте модель', 'Download a model first'),
  noSpeech: t3('На таймлайне нет клипа со звуком', 'На таймлайні немає кліпу зі звуком', 'No clip on the timeline has sound'),
  needsSave: t3(
    'Сохраните проект, чтобы создать субтитры',
    'Збережіть проєкт, щоб створити субтитри',
    'Save the project to make captions',
  ),
} as const;

type Key = keyof typeof TEXTS;
const LANGUAGES = ['auto', 'ru', 'uk', 'en'] as const;
const NAMES: Record<string, string> = { ru: 'Русский', uk: 'Українська', en: 'English' };

export interface CaptionModel {
  id: string;
  name: string;
  description: string;
  byteLength: number;
  downloaded: boolean;
}

// The models of the program's list; entries without an id are left out.
export function modelsOf(reply: unknown): CaptionModel[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((m): m is Record<string, unknown> => !!m && typeof m === 'object' && typeof (m as { id?: unknown }).id === 'string')
    .map((m) => ({
      id: String(m.id),
      name: typeof m.name === 'string' && m.name ? m.name : String(m.id),
      description: typeof m.description === 'string' ? m.description : '',
      byteLength: typeof m.byteLength === 'number' && m.byteLength >= 0 ? m.byteLength : 0,
      downloaded: m.downloaded === true,
    }));
}

// Megabytes of a model's size, one decimal below ten, whole above.
export function megabytes(bytes: number): string {
  const mb = bytes / 1_000_000;
  return mb < 10 ? mb.toFixed(1) : String(Math.round(mb));
}

export function percentOf(job: JobProgress): number {
  if (job.phase === 'completed') return 100;
  return job.total > 0 ? Math.max(0, Math.min(100, Math.floor((job.completed * 100) / job.total))) : 0;
}

export const finished = (phase: string) => phase === 'completed' || phase === 'failed' || phase === 'cancelled';

// What recognition listens to: the asset of the selected clip when it has
// sound, else of the first clip on the timeline that has; the whole asset.
// `atUs` is where the asset's own start lies on the timeline, so the cues
// play under the words they were heard in.
export interface SpeechSource {
  assetPath: string;
  durationUs: number;
  atUs: number;
}

export function speechSource(doc: NleDocument, selectedClipId: string | null): SpeechSource | null {
  const sounding = (clip: { assetId: string; timelineStartUs: number; sourceStartUs: number }): SpeechSource | null => {
    const a = doc.assets[clip.assetId];
    if (!a || a.offline === true) return null;
    const sound = a.kind === 'audio' || (a.kind === 'video' && Number(a.audioChannels) > 0);
    const path = (a.location as { path?: unknown } | null)?.path;
    const duration = a.durationUs;
    if (!sound || typeof path !== 'string' || !path || typeof duration !== 'number' || !(duration > 0)) return null;
    return { assetPath: path, durationUs: Math.round(duration), atUs: Math.max(0, Math.round(clip.timelineStartUs - clip.sourceStartUs)) };
  };
  const clips = sequenceTracks(doc).flatMap((tr) => tr.clips);
  const chosen = clips.find((c) => c.id === selectedClipId);
  const own = chosen ? sounding(chosen) : null;
  if (own) return own;
  for (const c of clips) {
    const s = sounding(c);
    if (s) return s;
  }
  return null;
}

// The montage with the adopted captions on a caption track of their own,
// their clip moved to where the speech's asset starts on the timeline.
export function captionsAt(doc: NleDocument, adopted: AdoptedCaptions, atUs: number, random: () => number = Math.random): NleDocument {
  const next = addCaptions(doc, adopted, random);
  if (next === doc || atUs <= 0) return next;
  const before = new Set(sequenceTracks(doc).flatMap((t) => t.clips.map((c) => c.id)));
  const added = sequenceTracks(next)
    .filter((t) => t.kind === 'caption')
    .flatMap((t) => t.clips)
    .find((c) => !before.has(c.id));
  return added ? moveClip(next, added.id, atUs) : next;
}

export interface CaptionModelHost {
  projectPath(): string | null; // null: an unsaved montage has no media folder to write to
  doc(): NleDocument;
  selectedClip(): string | null;
  adopt(adopted: AdoptedCaptions, atUs: number): Promise<void>;
}

interface Running {
  jobId: string;
  kind: 'download' | 'generate';
  modelId: string;
  atUs: number;
}

export class CaptionModels extends WordedPart {
  private readonly list: HTMLUListElement;
  private readonly status: HTMLElement;
  private readonly details: RefusalLine;
  private readonly modelSelect: HTMLSelectElement;
  private readonly languageSelect: HTMLSelectElement;
  private readonly generateButton: HTMLButtonElement;
  private readonly generateRow: HTMLElement;
  private models: CaptionModel[] = [];
  private running: Running[] = [];
  private readonly progress = new Map<string, JobProgress>();
  // The rows on the page now, by job, with the text their figure takes.
  private readonly rows = new Map<string, { row: ProgressRow; label: Key }>();

  constructor(
    parent: HTMLElement,
    private readonly invoke: Invoke,
    language: Language,
    private readonly host: CaptionModelHost,
  ) {
    super(el('section', 'nle-caption-models', parent), language);
    this.root.id = 'nle-caption-models';
    el('h3', 'nle-subhead', this.root, this.t('models'));
    this.list = el('ul', 'nle-model-list', this.root);
    this.generateRow = el('div', 'nle-generate', this.root);
    this.modelSelect = this.select(this.t('model'), 'nle-generate-model');
    this.languageSelect = this.select(this.t('language'), 'nle-generate-language');
    for (const l of LANGUAGES) el('option', '', this.languageSelect, l === 'auto' ? this.t('auto') : NAMES[l]).value = l;
    this.languageSelect.value = LANGUAGES.includes(language) ? language : 'auto';
    this.generateButton = button('', this.t('generate'), this.generateRow, () => void this.generate());
    this.generateButton.id = 'nle-generate-captions';
    this.status = el('p', 'nle-model-status', this.root);
    this.status.id = 'nle-model-status';
    this.status.setAttribute('role', 'status');
    this.details = new RefusalLine(this.root, () => this.language);
    void this.refresh();
  }

  private t(key: Key, n?: string | number): string {
    return this.words.say((l) => TEXTS[key][l].replace('{n}', n === undefined ? '' : String(n)), this.language);
  }

  private select(label: string, id: string): HTMLSelectElement {
    const l = el('label', 'nle-field', this.generateRow);
    el('span', '', l, label);
    const s = el('select', '', l);
    s.id = id;
    return s;
  }

  private tell(key: Key | null, detail?: string, failed = false, cause: string | null = null): void {
    tellOutcome(this.status, this.details, this.language, (shown) => (key ? this.t(key, shown) : ''), { detail, failed, cause });
  }

  async refresh(): Promise<void> {
    try {
      this.models = modelsOf(await this.invoke('nle_get_caption_models', {})).map((m) => localModelTexts(m, this.language));
    } catch (error) {
      this.tell('listFailed', errorText(error), true);
      this.models = [];
    }
    this.render();
  }

  // A job's progress, from the program's event or an answer to a command.
  onProgress(job: JobProgress): void {
    const mine = this.running.find((r) => r.jobId === job.jobId);
    if (!mine) return;
    this.progress.set(job.jobId, job);
    if (finished(job.phase)) void this.settle(mine, job);
    else if (!this.showProgress(job.jobId)) this.render();
  }

  // The job's row brought up to date where it stands; false when it has none.
  private showProgress(jobId: string): boolean {
    const shown = this.rows.get(jobId);
    if (!shown?.row.shown) return false;
    const job = this.progress.get(jobId);
    const percent = job ? percentOf(job) : 0;
    shown.row.show(percent, 100, this.t(shown.label, percent));
    return true;
  }

  private async settle(run: Running, job: JobProgress): Promise<void> {
    this.running = this.running.filter((r) => r.jobId !== run.jobId);
    this.progress.delete(run.jobId);
    const failed = job.phase === 'failed';
    if (run.kind === 'download') {
      if (failed) this.tell('downloadFailed', job.error ?? '', true, job.errorCause ?? null);
      else if (job.phase === 'cancelled') this.tell('downloadCancelled');
      else this.tell(null);
      await this.refresh();
      return;
    }
    const outputPath = typeof job.outputPath === 'string' ? job.outputPath : '';
    if (failed || job.phase === 'cancelled' || !outputPath) {
      if (job.phase === 'cancelled') this.tell('generateCancelled');
      else this.tell('generateFailed', job.error ?? '', true, job.errorCause ?? null);
      this.render();
      return;
    }
    // The montage may have lost its package since the job began.
    const projectPath = this.host.projectPath();
    if (!projectPath) {
      this.tell('needsSave', '', true);
      this.render();
      return;
    }
    try {
      const adopted = replyOf<AdoptedCaptions>(await this.invoke('nle_adopt_generated_captions', {
        projectPath,
        path: outputPath,
      }), 'captions', ['path']);
      await this.host.adopt(adopted, run.atUs);
      this.tell('generated', String(adopted.cueCount));
    } catch (error) {
      this.tell('generateFailed', errorText(error), true);
    }
    this.render();
  }

  private async start(kind: Running['kind'], modelId: string, command: CommandName, args: Record<string, unknown>, atUs = 0): Promise<void> {
    try {
      const job = jobOf<JobProgress>(await this.invoke(command, args));
      this.running.push({ jobId: job.jobId, kind, modelId, atUs });
      this.onProgress(job);
      this.render();
      void this.follow(job.jobId);
    } catch (error) {
      this.tell(kind === 'download' ? 'downloadFailed' : 'generateFailed', errorText(error), true);
      this.render();
    }
  }

  // The job's own record now and then besides its events, so a progress
  // event missed while the window was busy does not leave it hanging.
  private async follow(jobId: string): Promise<void> {
    while (this.running.some((r) => r.jobId === jobId)) {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      if (!this.running.some((r) => r.jobId === jobId)) return;
      try {
        this.onProgress(jobOf<JobProgress>(await this.invoke('nle_get_job', { jobId })));
      } catch {
        // The events still carry it.
      }
    }
  }

  private async cancel(run: Running): Promise<void> {
    try {
      await this.invoke('nle_cancel_job', { jobId: run.jobId });
    } catch (error) {
      this.tell(run.kind === 'download' ? 'downloadFailed' : 'generateFailed', errorText(error), true);
    }
  }

  private async remove(model: CaptionModel): Promise<void> {
    try {
      await this.invoke('nle_delete_caption_model', { modelId: model.id });
      this.tell(null);
    } catch (error) {
      this.tell('deleteFailed', errorText(error), true);
    }
    await this.refresh();
  }

  private async generate(): Promise<void> {
    const projectPath = this.host.projectPath();
    if (!projectPath) return this.tell('needsSave', '', true);
    const modelId = this.modelSelect.value;
    if (!modelId) return this.tell('noModel', '', true);
    const source = speechSource(this.host.doc(), this.host.selectedClip());
    if (!source) return this.tell('noSpeech', '', true);
    this.tell(null);
    await this.start('generate', modelId, 'nle_generate_captions', {
      projectPath,
      assetPath: source.assetPath,
      modelId,
      language: this.languageSelect.value,
      durationUs: source.durationUs,
      sourceStartUs: 0,
      sourceDurationUs: source.durationUs,
      prompt: null,
      recheck: false,
      computePreference: 'auto',
    }, source.atUs);
  }

  private progressRow(parent: HTMLElement, run: Running, label: Key): void {
    this.rows.set(run.jobId, { row: new ProgressRow(parent, this.t('cancel'), () => void this.cancel(run)), label });
    this.showProgress(run.jobId);
  }

  private render(): void {
    this.rows.clear();
    this.list.replaceChildren();
    for (const m of this.models) {
      const li = el('li', 'nle-model', this.list);
      li.dataset.model = m.id;
      li.dataset.downloaded = String(m.downloaded);
      el('span', 'nle-model-name', li, m.name);
      const size = this.t('megabytes', megabytes(m.byteLength));
      el('span', 'nle-model-size', li, m.downloaded ? `${size}, ${this.t('downloaded')}` : size);
      if (m.description) tip(li, m.description);
      const run = this.running.find((r) => r.kind === 'download' && r.modelId === m.id);
      if (run) this.progressRow(li, run, 'downloading');
      else if (m.downloaded) button('', this.t('remove'), li, () => void this.remove(m), `${this.t('remove')}: ${m.name}`);
      else
        button('', this.t('download'), li, () => void this.start('download', m.id, 'nle_download_caption_model', { modelId: m.id }), `${this.t('download')}: ${m.name}`);
    }
    const chosen = this.modelSelect.value;
    this.modelSelect.replaceChildren();
    for (const m of this.models.filter((x) => x.downloaded)) el('option', '', this.modelSelect, m.name).value = m.id;
    if ([...this.modelSelect.options].some((o) => o.value === chosen)) this.modelSelect.value = chosen;
    const generating = this.running.find((r) => r.kind === 'generate');
    this.generateButton.disabled = !!generating;
    this.generateRow.querySelector('.nle-generate-progress')?.remove();
    if (generating) this.progressRow(el('div', 'nle-generate-progress', this.generateRow), generating, 'generating');
  }
}
