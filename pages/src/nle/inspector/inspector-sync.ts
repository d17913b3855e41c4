// "Sync by sound" in the inspector of a clip with sound: the selected clip
// is the reference, the other clips with sound are listed with a box each
// (all ticked at first, at most eight), and the program's sync job moves
// the ticked ones so their sound lines up with the reference's. The moves
// are one edit, so one undo takes them all back.
import { AgentError } from '../agent/agent-errors';
import { alignByLag, startAudioSync, syncSource, type SyncResult } from '../agent/agent-sync';
import { finished } from '../captions/caption-models';
import { findClip, linkedIds, sequenceTracks, type ClipRecord, type NleDocument, type Obj } from '../document/document';
import { button, el } from '../dom';
import type { Invoke } from '../document/session';
import type { Language } from '../texts';
import { jobOf } from '../jobs/job-reply';
import { shownName, shownNameOr } from '../document/shown-names';
import { refusalReason } from '../refusal';

export interface SyncContext {
  doc: NleDocument;
  clip: ClipRecord;
  invoke: Invoke;
  language: Language;
  projectPath: string;
  edit(apply: (doc: NleDocument) => NleDocument, refusal?: string): Promise<void>;
  tell(message: string, failed: boolean): void;
  // Draws the inspector again, as the job moves on.
  redraw(): void;
}

type Entry = Record<Language, string>;
const TEXTS = {
  title: { ru: 'Синхронизация по звуку', uk: 'Синхронізація за звуком', en: 'Sync by sound' },
  hint: {
    ru: 'Этот клип — образец; отмеченные встанут по его звуку.',
    uk: 'Цей кліп — зразок; позначені стануть за його звуком.',
    en: 'This clip is the reference; the ticked clips move to match its sound.',
  },
  run: { ru: 'Синхронизировать по звуку', uk: 'Синхронізувати за звуком', en: 'Sync by sound' },
  running: { ru: 'Сопоставляю звук… {n} %', uk: 'Зіставляю звук… {n} %', en: 'Matching the sound… {n} %' },
  none: { ru: 'Отметьте хотя бы один клип', uk: 'Позначте хоча б один кліп', en: 'Tick at least one clip' },
  tooMany: { ru: 'Не больше восьми клипов за раз', uk: 'Не більше восьми кліпів за раз', en: 'At most eight clips at a time' },
  noSound: { ru: 'У клипа «{n}» нет звука', uk: 'Кліп «{n}» не має звуку', en: 'The clip “{n}” has no sound' },
  noFile: { ru: 'У клипа «{n}» нет файла', uk: 'Кліп «{n}» не має файлу', en: 'The clip “{n}” has no media file' },
  short: {
    ru: '«{n}» короче 10 секунд: для синхронизации выберите клип длиннее.',
    uk: '«{n}» коротший за 10 секунд: для синхронізації виберіть довший кліп.',
    en: '“{n}” is shorter than 10 seconds: to sync by sound, choose a longer clip.',
  },
  failed: { ru: 'Синхронизация не удалась: {n}', uk: 'Синхронізація не вдалася: {n}', en: 'The sync failed: {n}' },
  cancelled: { ru: 'Синхронизация отменена', uk: 'Синхронізацію скасовано', en: 'The sync was cancelled' },
  done: { ru: 'Выровнено клипов: {n}', uk: 'Вирівняно кліпів: {n}', en: 'Clips lined up: {n}' },
  notMatched: { ru: '«{c}» не выровнен: {n}', uk: '«{c}» не вирівняно: {n}', en: '“{c}” was not lined up: {n}' },
  blocked: {
    ru: 'место на дорожке занято или раньше начала',
    uk: 'місце на доріжці зайняте або раніше початку',
    en: 'its place is taken or before the start',
  },
  TOO_SHORT: { ru: 'звук короче 10 секунд', uk: 'звук коротший за 10 секунд', en: 'the sound is shorter than 10 seconds' },
  SILENT: { ru: 'звук слишком тихий', uk: 'звук надто тихий', en: 'the sound is too quiet' },
  NO_OVERLAP: { ru: 'звук не пересекается с образцом', uk: 'звук не перетинається зі зразком', en: 'the sound does not overlap the reference' },
  LOW_CONFIDENCE: { ru: 'совпадение не найдено уверенно', uk: 'збіг не знайдено впевнено', en: 'no certain match was found' },
  DECODE_FAILED: { ru: 'звук не прочитан', uk: 'звук не прочитано', en: 'the sound could not be read' },
  SOURCE_CHANGED: { ru: 'файл изменился', uk: 'файл змінився', en: 'the file changed' },
} satisfies Record<string, Entry>;

type Key = keyof typeof TEXTS;

export function syncText(key: Key, language: Language, n = '', c = ''): string {
  return TEXTS[key][language].replace('{n}', n).replace('{c}', c);
}

const MAX_OTHERS = 8;
const POLL_MS = 250;
// The least sound the program's sync compares: a shorter clip, the
// reference above all, could only come back unmatched (and a short
// reference would leave every other clip so, each named as the cause).
const MIN_SOUND_US = 10_000_000;

function tooShort(doc: NleDocument, ids: string[]): string | null {
  return ids.find((id) => {
    const clip = findClip(doc, id)?.clip;
    return clip !== undefined && typeof clip.sourceDurationUs === 'number' && clip.sourceDurationUs < MIN_SOUND_US;
  }) ?? null;
}

function hasSound(doc: NleDocument, clip: ClipRecord, trackKind: string): boolean {
  const asset = doc.assets[clip.assetId] as Obj | undefined;
  if (!asset) return false;
  if (trackKind === 'audio' || asset.kind === 'audio') return true;
  return asset.kind === 'video' && typeof asset.audioChannels === 'number' && asset.audioChannels > 0;
}

// The clips that can be lined up with `reference`: one of each linked group
// (its sound clip when it has one), none linked to the reference itself.
export function syncCandidates(doc: NleDocument, referenceId: string): { clip: ClipRecord; track: string }[] {
  const own = new Set(linkedIds(doc, referenceId));
  const groups = new Map<string, { clip: ClipRecord; track: string; audio: boolean }>();
  for (const t of sequenceTracks(doc))
    for (const clip of t.clips) {
      if (own.has(clip.id) || !hasSound(doc, clip, t.kind)) continue;
      const key = typeof clip.linkedGroupId === 'string' && clip.linkedGroupId ? clip.linkedGroupId : clip.id;
      const seen = groups.get(key);
      if (!seen || (!seen.audio && t.kind === 'audio')) groups.set(key, { clip, track: t.name, audio: t.kind === 'audio' });
    }
  return [...groups.values()].map(({ clip, track }) => ({ clip, track }));
}

const clipName = (doc: NleDocument, id: string, language: Language) => shownNameOr(findClip(doc, id)?.clip.name, 'audio', language);

// A clip to line up, as the list names it: the clip's and its track's
// names in the interface's language (the program's own names are stored
// in English).
export function syncRowLabel(clip: ClipRecord, track: string, language: Language): string {
  return `${shownNameOr(clip.name, 'audio', language)} · ${shownName(track, language)}`;
}

// A refusal of the page's own checks, in the user's language.
function refusalText(doc: NleDocument, error: unknown, language: Language, clipId: string): string {
  if (error instanceof AgentError && error.code === 'INVALID_REQUEST') return syncText('noSound', language, clipName(doc, clipId, language));
  if (error instanceof AgentError) return syncText('noFile', language, clipName(doc, clipId, language));
  return syncFailed(error, language);
}

// A sync that could not run or ended failed: the reason in a sentence (its
// cause when the program named one); the program's own text goes to the
// log and behind the status line's Details.
export function syncFailed(failure: unknown, language: Language): string {
  return syncText('failed', language, refusalReason(failure, language));
}

// An ended job's failure as the refusal it is: its text, and its cause when
// the program named one.
function jobFailure(job: Job): unknown {
  const message = String(job.error ?? job.phase);
  return job.errorCause ? { code: '', message, cause: job.errorCause } : message;
}

// Why one clip was not lined up, in the user's language.
export function resultText(doc: NleDocument, r: SyncResult, language: Language): string {
  const code = r.ok ? 'blocked' : String(r.error ?? '');
  const why = code in TEXTS ? syncText(code as Key, language) : refusalReason(code, language);
  return syncText('notMatched', language, why, clipName(doc, r.clipId, language));
}

interface Job {
  jobId: string;
  phase: string;
  completed?: number;
  total?: number;
  error?: string | null;
  errorCause?: string | null;
  audioSync?: { results?: SyncResult[] } | null;
}

export class SyncInspector {
  // The clips left unticked, by reference: everything else is ticked.
  private readonly unticked = new Map<string, Set<string>>();
  private runningFor: string | null = null;
  private percent = 0;
  private redraw: (() => void) | null = null;

  render(parent: HTMLElement, ctx: SyncContext): void {
    const candidates = syncCandidates(ctx.doc, ctx.clip.id);
    const sound = findClip(ctx.doc, ctx.clip.id);
    if (candidates.length === 0 || !sound || !hasSound(ctx.doc, ctx.clip, sound.track.kind)) return;
    const box = el('section', 'nle-fields nle-sync', parent);
    el('h4', '', box, syncText('title', ctx.language));
    el('p', 'nle-muted', box, syncText('hint', ctx.language));
    const off = this.unticked.get(ctx.clip.id) ?? new Set<string>();
    this.unticked.set(ctx.clip.id, off);
    for (const { clip, track } of candidates) {
      const row = el('label', 'nle-field nle-check', box);
      const tick = el('input', '', row);
      tick.type = 'checkbox';
      tick.checked = !off.has(clip.id);
      tick.dataset.syncClip = clip.id;
      tick.dataset.focusKey = `sync:${clip.id}`;
      el('span', '', row, syncRowLabel(clip, track, ctx.language));
      tick.addEventListener('change', () => (tick.checked ? off.delete(clip.id) : off.add(clip.id)));
    }
    const busy = this.runningFor !== null;
    const go = button('nle-small nle-sync-run', syncText('run', ctx.language), box, () => void this.run(ctx, candidates.map((c) => c.clip.id)));
    go.dataset.focusKey = 'sync:run';
    go.disabled = busy;
    if (busy) {
      const bar = el('progress', 'nle-progress', box);
      bar.max = 100;
      bar.value = this.percent;
      el('span', 'nle-muted', box, syncText('running', ctx.language, String(this.percent)));
    }
  }

  private async run(ctx: SyncContext, candidates: string[]): Promise<void> {
    const off = this.unticked.get(ctx.clip.id) ?? new Set<string>();
    const chosen = candidates.filter((id) => !off.has(id));
    if (chosen.length === 0) return ctx.tell(syncText('none', ctx.language), true);
    if (chosen.length > MAX_OTHERS) return ctx.tell(syncText('tooMany', ctx.language), true);
    const ids = [ctx.clip.id, ...chosen];
    const short = tooShort(ctx.doc, ids);
    if (short) return ctx.tell(syncText('short', ctx.language, clipName(ctx.doc, short, ctx.language)), true);
    let sources;
    let current = ctx.clip.id;
    try {
      sources = ids.map((id) => ((current = id), syncSource(ctx.doc, id)));
    } catch (error) {
      return ctx.tell(refusalText(ctx.doc, error, ctx.language, current), true);
    }
    this.runningFor = ctx.clip.id;
    this.percent = 0;
    this.redraw = () => ctx.redraw();
    this.redraw();
    try {
      const job = await this.wait(ctx, await startAudioSync(ctx.invoke, ctx.projectPath, sources));
      if (job.phase === 'cancelled') return ctx.tell(syncText('cancelled', ctx.language), true);
      if (job.phase !== 'completed' || !job.audioSync) return ctx.tell(syncFailed(jobFailure(job), ctx.language), true);
      await this.apply(ctx, job.audioSync.results ?? []);
    } catch (error) {
      ctx.tell(syncFailed(error, ctx.language), true);
    } finally {
      this.runningFor = null;
      this.redraw?.();
    }
  }

  private async wait(ctx: SyncContext, started: Job): Promise<Job> {
    let job = started;
    while (!finished(job.phase)) {
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
      job = jobOf<Job>(await ctx.invoke('nle_get_job', { jobId: job.jobId }));
      const percent = Math.round((100 * (job.completed ?? 0)) / (job.total || 100));
      if (percent !== this.percent) {
        this.percent = percent;
        this.redraw?.();
      }
    }
    return job;
  }

  // The lags applied to the document the session holds now, as one edit;
  // clips that matched but have no room where they belong stay put.
  private async apply(ctx: SyncContext, results: SyncResult[]): Promise<void> {
    const referenceId = ctx.clip.id;
    let aligned: string[] = [];
    let after: NleDocument = ctx.doc;
    await ctx.edit((d) => {
      if (!findClip(d, referenceId)) return d;
      const outcome = alignByLag(d, referenceId, results);
      aligned = outcome.aligned;
      after = outcome.doc;
      return outcome.doc;
    });
    const missed = results.filter((r) => !aligned.includes(r.clipId));
    if (missed.length > 0) ctx.tell(missed.map((r) => resultText(after, r, ctx.language)).join(' · '), true);
    else ctx.tell(syncText('done', ctx.language, String(aligned.length)), false);
  }
}
