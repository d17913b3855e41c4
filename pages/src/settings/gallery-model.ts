// The gallery panel's data: the recent list as the native side sends it,
// the cheap revision that tells when to ask for it again, and how an entry
// is described to the user.
import type { Json, CommandName, Invoker } from '../bridge';
import { text, type Language } from './texts';
import { LOCALES, localNumber } from '../shared/local-number';

export interface RecentItem {
  resourceUrl?: string;
  name: string;
  path: string;
  kind: 'image' | 'video';
  extension: string;
  modifiedMs: number;
  bytes: number;
  thumbnailDataUrl: string;
  // A recording with its editor project beside it; a quick recording has none.
  hasProject: boolean;
}

// The buttons of a card, in their order: an image is copied, edited (when
// it has its URL) and added to the collage; a recording opens in the video
// editor only on the project beside it, which a quick recording has not.
export type CardAction = 'copy' | 'edit' | 'collage' | 'open-in-editor' | 'open' | 'reveal';
export function cardActions(item: RecentItem): CardAction[] {
  const own: CardAction[] = item.kind === 'image'
    ? ['copy', ...(item.resourceUrl ? ['edit' as const] : []), 'collage']
    : item.hasProject ? ['open-in-editor'] : [];
  return [...own, 'open', 'reveal'];
}

// How often the panel asks whether the folders changed while it is shown.
export const REVISION_POLL_MS = 2000;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// Entries the page cannot use (no path, unknown kind) are left out.
export function itemsOf(value: Json): RecentItem[] {
  if (!Array.isArray(value)) return [];
  const out: RecentItem[] = [];
  for (const v of value) {
    if (!isObject(v) || typeof v.path !== 'string' || v.path === '' || (v.kind !== 'image' && v.kind !== 'video')) continue;
    out.push({
      resourceUrl: typeof v.resourceUrl === 'string' && v.resourceUrl !== '' ? v.resourceUrl : undefined,
      name: typeof v.name === 'string' ? v.name : v.path.split('/').pop() ?? v.path,
      path: v.path,
      kind: v.kind,
      extension: typeof v.extension === 'string' ? v.extension.toUpperCase() : '',
      modifiedMs: typeof v.modifiedMs === 'number' ? v.modifiedMs : 0,
      bytes: typeof v.bytes === 'number' ? v.bytes : 0,
      thumbnailDataUrl: typeof v.thumbnailDataUrl === 'string' && v.thumbnailDataUrl.startsWith('data:image/') ? v.thumbnailDataUrl : '',
      hasProject: v.kind === 'video' && v.hasProject === true,
    });
  }
  return out;
}

// The revision as one comparable text; null when it could not be read.
export function revisionKey(value: Json): string | null {
  if (!isObject(value)) return null;
  const { count, latestModifiedMs, totalBytes } = value;
  if (typeof count !== 'number' || typeof latestModifiedMs !== 'number' || typeof totalBytes !== 'number') return null;
  return `${count}:${latestModifiedMs}:${totalBytes}`;
}

const UNITS: Record<Language, string[]> = {
  ru: ['Б', 'КБ', 'МБ', 'ГБ', 'ТБ'],
  uk: ['Б', 'КБ', 'МБ', 'ГБ', 'ТБ'],
  en: ['B', 'KB', 'MB', 'GB', 'TB'],
};

export function formatBytes(bytes: number, language: Language): string {
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1024 && unit < UNITS[language].length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = unit === 0 || value >= 100 ? 0 : 1;
  const number = localNumber(value, language, { min: 0, max: digits });
  return `${number} ${UNITS[language][unit]}`;
}

// The toolbar's count: English names one file in the singular; the other
// two languages put the number after a colon, where one form serves.
export function countText(count: number, language: Language): string {
  return count === 1 ? text('galleryCountOne', language) : text('galleryCount', language).replace('{n}', String(count));
}

const TODAY: Record<Language, string> = { ru: 'Сегодня', uk: 'Сьогодні', en: 'Today' };

// Today's captures by their time, named as today's so that "00:18" is not
// read as a length; older ones by their date.
export function formatWhen(ms: number, language: Language, now: number): string {
  const at = new Date(ms);
  const today = new Date(now);
  const sameDay = at.getFullYear() === today.getFullYear() && at.getMonth() === today.getMonth() && at.getDate() === today.getDate();
  if (sameDay) {
    const time = new Intl.DateTimeFormat(LOCALES[language], { hour: '2-digit', minute: '2-digit' }).format(at);
    return `${TODAY[language]}, ${time}`;
  }
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short', year: at.getFullYear() === today.getFullYear() ? undefined : 'numeric' };
  return new Intl.DateTimeFormat(LOCALES[language], options).format(at);
}

export interface FeedHost {
  invoke: Invoker;
  listen(event: string, handler: () => void): Promise<() => void>;
  // False once the panel is gone or hidden: the feed stops asking.
  active(): boolean;
}

// Keeps the panel's list current: the list at the start, again whenever the
// revision changes or a capture was saved. Only the newest request's list
// is shown (an older list's media URLs were revoked by the newer one).
export class RecentFeed {
  private revision: string | null = null;
  private sequence = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private unlisten: (() => void) | undefined;
  private stopped = false;

  constructor(private readonly host: FeedHost, private readonly show: (items: RecentItem[]) => void,
    private readonly failed: (message: string) => void) {}

  async start(): Promise<void> {
    this.unlisten = await this.host.listen('recent-screenshots-changed', () => void this.reload()).catch(() => undefined);
    if (this.stopped) this.unlisten?.();
    await this.reload();
    this.schedule();
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.unlisten?.();
    this.unlisten = undefined;
  }

  async reload(): Promise<void> {
    if (this.stopped) return;
    const ticket = ++this.sequence;
    const [list, revision] = await Promise.allSettled([
      this.host.invoke('get_recent_screenshots'),
      this.host.invoke('get_recent_screenshots_revision'),
    ]);
    if (ticket !== this.sequence || this.stopped) return;
    if (revision.status === 'fulfilled') this.revision = revisionKey(revision.value as Json);
    if (list.status === 'fulfilled') this.show(itemsOf(list.value as Json));
    else this.failed(typeof list.reason === 'string' ? list.reason : String(list.reason));
  }

  // One revision check; a change brings the list again.
  async poll(): Promise<void> {
    if (this.stopped) return;
    if (!this.host.active()) return;
    const ticket = this.sequence;
    let key: string | null;
    try {
      key = revisionKey((await this.host.invoke('get_recent_screenshots_revision')) as Json);
    } catch {
      return;
    }
    if (ticket !== this.sequence || key === null) return;
    if (key !== this.revision) await this.reload();
  }

  private schedule(): void {
    if (this.stopped) return;
    this.timer = setTimeout(async () => {
      this.timer = undefined;
      await this.poll();
      this.schedule();
    }, REVISION_POLL_MS);
  }
}

// A press that moved this far (CSS pixels) is a drag out of the window.
export const DRAG_START_DISTANCE = 4;
