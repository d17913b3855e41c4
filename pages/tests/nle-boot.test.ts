// The editor page's inline bootstrap, run as stored in nle.html inside a
// small stand-in of the page: language choice, the loading card's time-out
// in that language, no change once the editor has started, Close and Retry.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';

const html = readFileSync(resolve(import.meta.dirname, '../nle.html'), 'utf8');
const script = /<script>([\s\S]*?)<\/script>/.exec(html)![1];

interface FakeNode {
  id: string;
  textContent: string;
  hidden: boolean;
  dataset: Record<string, string>;
  listeners: Record<string, () => void>;
  addEventListener(type: string, fn: () => void): void;
}

function node(id: string, hidden = false): FakeNode {
  return {
    id,
    textContent: '',
    hidden,
    dataset: {},
    listeners: {},
    addEventListener(type, fn) {
      this.listeners[type] = fn;
    },
  };
}

function boot(stored: string | null, browser: string, ipc = false, replaced = false) {
  const nodes: Record<string, FakeNode> = replaced
    ? {}
    : Object.fromEntries(
        ['nle-boot-card', 'nle-boot-title', 'nle-boot-message', 'nle-boot-close', 'nle-boot-retry'].map((id) => [id, node(id, id === 'nle-boot-retry')]),
      );
  let started = false;
  const timers: { fn: () => void; ms: number }[] = [];
  const posted: string[] = [];
  const actions: string[] = [];
  const windowListeners: Record<string, () => void> = {};
  const window: Record<string, unknown> = {
    addEventListener: (type: string, fn: () => void) => (windowListeners[type] = fn),
    close: () => actions.push('close'),
  };
  if (ipc) {
    window.__VEXLO_IPC_CONFIG__ = { key: 'k', ipc: 'ipc://', label: 'nle-editor' };
    window.webkit = { messageHandlers: { vexlo: { postMessage: (m: string) => posted.push(m) } } };
  }
  const document = {
    readyState: 'complete',
    documentElement: { lang: '' },
    getElementById: (id: string) => nodes[id] ?? null,
    querySelector: (sel: string) => (sel === '.nle-workspace' && started ? {} : null),
    addEventListener: () => undefined,
  };
  runInNewContext(script, {
    window,
    document,
    navigator: { language: browser },
    localStorage: { getItem: () => stored },
    location: { reload: () => actions.push('reload') },
    setTimeout: (fn: () => void, ms: number) => timers.push({ fn, ms }),
  });
  return {
    nodes,
    window,
    document,
    posted,
    actions,
    windowListeners,
    delays: () => timers.map((t) => t.ms),
    elapse: () => timers.forEach((t) => t.fn()),
    start: () => (started = true),
  };
}

describe('editor page bootstrap', () => {
  // The editor's module may run before the document has loaded and replace
  // the card: the bootstrap then has nothing to wire and must not throw.
  it('wires nothing once the editor replaced the card', () => {
    const b = boot('en', 'en-US', true, true);
    expect(Object.keys(b.windowListeners).sort()).toEqual(['error', 'unhandledrejection']);
    expect(() => b.elapse()).not.toThrow();
  });

  it('chooses the stored language before the browser one', () => {
    expect(boot('uk', 'ru-RU').document.documentElement.lang).toBe('uk');
    expect(boot(null, 'be-BY').document.documentElement.lang).toBe('ru');
    expect(boot(null, 'de-DE').document.documentElement.lang).toBe('en');
    expect(boot('xx', 'uk-UA').document.documentElement.lang).toBe('uk');
  });

  it('shows the loading message, then the time-out in that language with Retry', () => {
    const page = boot('en', 'ru-RU');
    expect(page.nodes['nle-boot-message'].textContent).toBe('Opening the project and preparing the preview…');
    expect(page.nodes['nle-boot-close'].textContent).toBe('Close');
    expect(page.nodes['nle-boot-retry'].hidden).toBe(true);
    page.elapse();
    expect(page.nodes['nle-boot-card'].dataset.state).toBe('error');
    expect(page.nodes['nle-boot-title'].textContent).toBe('Could not open the editor');
    expect(page.nodes['nle-boot-message'].textContent).toBe(
      'The editor did not respond. The project and source recording are safe; you can retry opening it.',
    );
    expect(page.nodes['nle-boot-retry'].hidden).toBe(false);
    page.nodes['nle-boot-retry'].listeners.click();
    expect(page.actions).toEqual(['reload']);
  });

  // The card waits thirty seconds for the editor bundle, then gives up in
  // the stored language whatever the browser's.
  it('times out after thirty seconds in the stored language', () => {
    const texts: [string, string, string][] = [
      ['en', 'Could not open the editor', 'The editor did not respond. The project and source recording are safe; you can retry opening it.'],
      ['uk', 'Не вдалося відкрити редактор', 'Редактор не відповів. Проєкт і вихідний запис збережені; відкриття можна безпечно повторити.'],
      ['ru', 'Не удалось открыть редактор', 'Редактор не ответил. Проект и исходная запись сохранены; можно безопасно повторить открытие.'],
    ];
    for (const [stored, title, message] of texts) {
      const page = boot(stored, stored === 'en' ? 'uk-UA' : 'en-US');
      expect(page.delays()).toEqual([30_000]);
      page.elapse();
      expect([page.nodes['nle-boot-title'].textContent, page.nodes['nle-boot-message'].textContent]).toEqual([title, message]);
      expect(page.nodes['nle-boot-retry'].hidden).toBe(false);
    }
  });

  it('changes nothing once the editor has started, and names load and start failures', () => {
    const started = boot('ru', 'en-US');
    started.start();
    started.elapse();
    expect(started.nodes['nle-boot-card'].dataset.state).toBeUndefined();
    const failed = boot('ru', 'en-US');
    failed.windowListeners.error();
    expect(failed.nodes['nle-boot-message'].textContent).toBe(
      'Не удалось загрузить интерфейс редактора. Проект и исходная запись не изменены.',
    );
    const rejected = boot('uk', 'en-US');
    rejected.windowListeners.unhandledrejection();
    expect(rejected.nodes['nle-boot-message'].textContent).toBe(
      'Редактор не зміг завершити запуск. Проєкт і вихідний запис не змінено.',
    );
  });

  it('closes through the program when its bridge is there, else closes the window', () => {
    const hosted = boot('en', 'en', true);
    hosted.nodes['nle-boot-close'].listeners.click();
    expect(JSON.parse(hosted.posted[0])).toMatchObject({ key: 'k', cmd: 'nle_close_workspace', args: {} });
    const bare = boot('en', 'en');
    bare.nodes['nle-boot-close'].listeners.click();
    expect(bare.actions).toEqual(['close']);
  });
});

describe('editor page bootstrap while the page is parsed', () => {
  // The card's stored words are Russian: an English editor must not show
  // them for a frame while the rest of the page (the editor's bundle with
  // it) still loads. The words go in as the parser makes the card, before
  // the document has loaded.
  it('puts the card in the stored language as soon as its markup is parsed', () => {
    const nodes: Record<string, FakeNode> = {};
    const observers: { fn: () => void; watching: boolean }[] = [];
    class MutationObserver {
      private readonly entry: { fn: () => void; watching: boolean };
      constructor(fn: () => void) {
        this.entry = { fn, watching: false };
        observers.push(this.entry);
      }
      observe() {
        this.entry.watching = true;
      }
      disconnect() {
        this.entry.watching = false;
      }
    }
    const loaded: (() => void)[] = [];
    const window: Record<string, unknown> = { addEventListener: () => undefined, MutationObserver };
    const document = {
      readyState: 'loading',
      documentElement: { lang: '' },
      getElementById: (id: string) => nodes[id] ?? null,
      querySelector: () => null,
      addEventListener: (type: string, fn: () => void) => type === 'DOMContentLoaded' && loaded.push(fn),
    };
    runInNewContext(script, {
      window, document, MutationObserver, navigator: { language: 'ru-RU' }, localStorage: { getItem: () => 'en' },
      location: { reload: () => undefined }, setTimeout: () => 0,
    });
    // The parser makes the card's elements with their stored words; the
    // observers hear of them before anything is painted.
    const parsed = (id: string, words: string, hidden = false) => {
      nodes[id] = { ...node(id, hidden), textContent: words };
      for (const o of observers) if (o.watching) o.fn();
    };
    parsed('nle-boot-card', '');
    parsed('nle-boot-title', 'Vexlo NLE');
    parsed('nle-boot-message', 'Открываю проект и подготавливаю предпросмотр…');
    parsed('nle-boot-close', 'Закрыть');
    expect(nodes['nle-boot-message'].textContent).toBe('Opening the project and preparing the preview…');
    expect(nodes['nle-boot-close'].textContent).toBe('Close');
    parsed('nle-boot-retry', 'Повторить', true);
    expect([nodes['nle-boot-retry'].textContent, nodes['nle-boot-retry'].hidden]).toEqual(['Retry', true]);
    // Done watching once the card is whole; the load still wires its buttons.
    expect(observers.every((o) => !o.watching)).toBe(true);
    expect(loaded).toHaveLength(1);
  });
});
