import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import type { Json } from '../src/bridge';
import { REVISION_POLL_MS, RecentFeed, cardActions, countText, formatBytes, formatWhen, itemsOf, revisionKey, type RecentItem } from '../src/settings/gallery-model';

const entry = (over: Record<string, Json> = {}): Record<string, Json> => ({
  resourceUrl: 'vexlo-media://localhost/a', name: 'a.png', path: '/shots/a.png', kind: 'image', extension: 'PNG',
  modifiedMs: 1700000000000, bytes: 2048, thumbnailDataUrl: 'data:image/png;base64,AAAA', ...over,
});

describe('the recent list as sent', () => {
  it('keeps what the page can use and leaves out the rest', () => {
    const items = itemsOf([
      entry(),
      entry({ path: '/videos/b.mkv', name: 'b.mkv', kind: 'video', extension: 'mkv', thumbnailDataUrl: '', resourceUrl: null }),
      entry({ kind: 'document' }),
      entry({ path: '' }),
      entry({ thumbnailDataUrl: 'javascript:alert(1)', path: '/shots/c.png' }),
      'junk',
    ]);
    expect(items.map((i) => i.path)).toEqual(['/shots/a.png', '/videos/b.mkv', '/shots/c.png']);
    expect(items[1]).toMatchObject({ kind: 'video', extension: 'MKV', resourceUrl: undefined, thumbnailDataUrl: '' });
    expect(items[2].thumbnailDataUrl).toBe('');
    expect(itemsOf({ not: 'a list' })).toEqual([]);
  });

  it('compares revisions by all three values', () => {
    expect(revisionKey({ count: 130, latestModifiedMs: 5, totalBytes: 9 })).toBe('130:5:9');
    expect(revisionKey({ count: 130, latestModifiedMs: 5 })).toBeNull();
    expect(revisionKey(null)).toBeNull();
  });

  it.each([
    [0, 'en', '0 B'], [1023, 'en', '1023 B'], [2048, 'en', '2 KB'], [1536, 'en', '1.5 KB'], [5 * 1024 * 1024, 'ru', '5 МБ'],
    [1.25 * 1024 ** 3, 'uk', '1,3 ГБ'],
  ] as const)('%s bytes in %s read %s', (bytes, lang, want) => expect(formatBytes(bytes, lang).replace(/\u00a0/g, ' ')).toBe(want));

  it('gives today a time and other days a date', () => {
    const now = new Date(2026, 11, 17, 15, 0).getTime();
    expect(formatWhen(new Date(2026, 11, 17, 9, 5).getTime(), 'en', now)).toBe('Today, 09:05');
    expect(formatWhen(new Date(2026, 11, 17, 0, 18).getTime(), 'ru', now)).toBe('Сегодня, 00:18');
    expect(formatWhen(new Date(2026, 11, 17, 0, 18).getTime(), 'uk', now)).toBe('Сьогодні, 00:18');
    expect(formatWhen(new Date(2026, 11, 2, 9, 5).getTime(), 'en', now)).toBe('2 Dec');
    expect(formatWhen(new Date(2025, 0, 2).getTime(), 'en', now)).toBe('2 Jan 2025');
  });
});

describe('the buttons of a card', () => {
  // A quick recording has no editor project: its card offers none, where
  // the editor would only say that a file the project uses is missing.
  it('offers the video editor only to a recording with its project', () => {
    const cases: [string, Record<string, Json>, string[]][] = [
      ['a capture', {}, ['copy', 'edit', 'collage', 'open', 'reveal']],
      ['a capture without its URL', { resourceUrl: null }, ['copy', 'collage', 'open', 'reveal']],
      ['a presentation recording', { path: '/v/p.mp4', kind: 'video', hasProject: true }, ['open-in-editor', 'open', 'reveal']],
      ['a quick recording', { path: '/v/q.mp4', kind: 'video', hasProject: false }, ['open', 'reveal']],
      ['a recording listed without the mark', { path: '/v/r.mp4', kind: 'video' }, ['open', 'reveal']],
      ['an image never has a project', { hasProject: true }, ['copy', 'edit', 'collage', 'open', 'reveal']],
    ];
    for (const [name, over, actions] of cases) {
      const [item] = itemsOf([entry(over)]);
      expect(cardActions(item), name).toEqual(actions);
    }
  });
});

describe('the feed that keeps the panel current', () => {
  let revision: Json;
  let lists: Json[];
  let calls: string[];
  let shown: RecentItem[][];
  let active: boolean;
  let event: (() => void) | undefined;
  let held: ((v: Json) => void)[] = [];
  let holdLists = false;

  const host = {
    invoke: fakeInvoke(async (command: string): Promise<Json> => {
      calls.push(command);
      if (command === 'get_recent_screenshots_revision') return revision;
      if (holdLists) return new Promise<Json>((resolve) => held.push(resolve));
      return lists.shift() ?? [];
    }),
    listen: async (_: string, handler: () => void) => {
      event = handler;
      return () => (event = undefined);
    },
    active: () => active,
  };

  beforeEach(() => {
    vi.useFakeTimers();
    revision = { count: 1, latestModifiedMs: 1, totalBytes: 1 };
    lists = [[entry()]];
    calls = [];
    shown = [];
    active = true;
    held = [];
    holdLists = false;
  });
  afterEach(() => vi.useRealTimers());

  it('lists at the start, and again only when the revision changes', async () => {
    const feed = new RecentFeed(host, (items) => shown.push(items), () => undefined);
    await feed.start();
    expect(shown).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(REVISION_POLL_MS * 3);
    expect(shown).toHaveLength(1);
    revision = { count: 2, latestModifiedMs: 2, totalBytes: 3 };
    lists = [[entry(), entry({ path: '/shots/new.png' })]];
    await vi.advanceTimersByTimeAsync(REVISION_POLL_MS);
    expect(shown).toHaveLength(2);
    expect(shown[1]).toHaveLength(2);
    feed.stop();
  });

  it('lists again when a capture was saved, and stops when the panel goes', async () => {
    const feed = new RecentFeed(host, (items) => shown.push(items), () => undefined);
    await feed.start();
    event?.();
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toHaveLength(2);
    active = false;
    calls = [];
    revision = { count: 9, latestModifiedMs: 9, totalBytes: 9 };
    await vi.advanceTimersByTimeAsync(REVISION_POLL_MS * 2);
    expect(calls).toEqual([]);
    feed.stop();
    expect(event).toBeUndefined();
  });

  it('shows only the newest list when two overlap', async () => {
    const feed = new RecentFeed(host, (items) => shown.push(items), () => undefined);
    holdLists = true;
    const first = feed.reload();
    const second = feed.reload();
    held[1]([entry({ path: '/shots/newest.png' })]);
    held[0]([entry({ path: '/shots/older.png' })]);
    await Promise.all([first, second]);
    expect(shown.map((l) => l[0].path)).toEqual(['/shots/newest.png']);
  });

  it('reports a failed list', async () => {
    const failures: string[] = [];
    const feed = new RecentFeed({ ...host, invoke: fakeInvoke(async (c: string) => {
      if (c === 'get_recent_screenshots') throw 'Permission denied';
      return revision;
    }) }, () => undefined, (m) => failures.push(m));
    await feed.reload();
    expect(failures).toEqual(['Permission denied']);
  });
});

describe('the count above the cards', () => {
  it.each([
    [1, 'en', '1 recent file'],
    [2, 'en', '2 recent files'],
    [21, 'en', '21 recent files'],
    [1, 'ru', 'Недавних файлов: 1'],
    [5, 'ru', 'Недавних файлов: 5'],
    [1, 'uk', 'Недавніх файлів: 1'],
    [3, 'uk', 'Недавніх файлів: 3'],
  ] as const)('%i in %s reads %s', (n, language, shown) => expect(countText(n, language)).toBe(shown));
});
