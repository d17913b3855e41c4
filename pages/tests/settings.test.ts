import { describe, expect, it } from 'vitest';
import type { Json } from '../src/bridge';
import { fieldEnabled, recoveryOf, resolveTheme } from '../src/settings/app';
import { sliderValueText } from '../src/settings/controls';
import { PANELS_CONTENT, QUICK_ACTIONS, SOUNDS, TOOLS, allFields, offeredOptions, type Field, type Option } from '../src/settings/fields';
import { LANGUAGE_KEY, OLD_TAB_KEY, TAB_KEY, initialPanel, panelOf, rememberPanel, type KeyValueStore } from '../src/settings/panels';
import { PendingEdits, valueAt, visibleToolsOf, withValue, type JsonObject } from '../src/settings/record';
import { SettingsSaver, type SaveOutcome } from '../src/settings/saver';
import { displayShortcut, keyName, recordGlobalShortcut, recordPageShortcut } from '../src/settings/shortcut';
import { TEXTS } from '../src/settings/texts';

class MapStore implements KeyValueStore {
  readonly map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
}

describe('opening panel', () => {
  it.each([
    ['?settingsTab=toolbar', {}, 'stitch'],
    ['?settingsTab=styles', {}, 'stitch'],
    ['?settingsTab=video', { [TAB_KEY]: 'quick' }, 'video'],
    ['?settingsTab=nonsense', { [TAB_KEY]: 'quick' }, 'quick'],
    ['', { [TAB_KEY]: 'gallery' }, 'gallery'],
    ['', { [OLD_TAB_KEY]: 'capture' }, 'capture'],
    ['', { [TAB_KEY]: 'general', [OLD_TAB_KEY]: 'capture' }, 'general'],
    ['', {}, 'home'],
  ])('%s with %o opens %s', (search, stored, panel) => {
    const store = new MapStore();
    for (const [k, v] of Object.entries(stored)) store.setItem(k, v);
    expect(initialPanel(search, store)).toBe(panel);
  });

  it('carries the older key over once and removes it', () => {
    const store = new MapStore();
    store.setItem(OLD_TAB_KEY, 'video');
    initialPanel('', store);
    expect(store.getItem(TAB_KEY)).toBe('video');
    expect(store.getItem(OLD_TAB_KEY)).toBeNull();
    rememberPanel(store, 'preferences');
    expect(initialPanel('', store)).toBe('preferences');
  });

  it('knows every panel id and no other', () => {
    expect(PANELS_CONTENT.map((p) => p.id)).toEqual(['home', 'general', 'quick', 'capture', 'video', 'stitch', 'gallery', 'preferences', 'editor']);
    expect(panelOf('home')).toBe('home');
    expect(panelOf('Home')).toBeUndefined();
    expect(LANGUAGE_KEY).toBe('vexlo-resolved-language-v1');
  });
});

describe('record laid over a fresh copy', () => {
  const stored = (): JsonObject => ({
    interfaceLanguage: 'system', screenshotCopy: true,
    quickOverlay: { enabled: false, positionX: 12, positionY: -4, positionVersion: 3, actions: ['screenshot'] },
    editor: { annotationColor: '#ff4f70', arrowStyle: 'double', customArrowPath: '/a.png', visibleTools: ['capture', 'move'] },
    teleprompter: { loop: false, style: { fontSizePx: 32 } },
  });

  it('changes only the edited paths and keeps what others saved since', () => {
    const edits = new PendingEdits();
    edits.set(['quickOverlay', 'opacity'], 70);
    edits.set(['editor', 'strokeWidth'], 6);
    const fresh = withValue(withValue(stored(), ['editor', 'annotationColor'], '#00ff00'), ['teleprompter', 'loop'], true);
    const record = edits.applyTo(fresh);
    expect(record.quickOverlay).toEqual({ ...(stored().quickOverlay as JsonObject), opacity: 70 });
    expect(valueAt(record, ['editor', 'annotationColor'])).toBe('#00ff00');
    expect(valueAt(record, ['editor', 'arrowStyle'])).toBe('double');
    expect(valueAt(record, ['editor', 'customArrowPath'])).toBe('/a.png');
    expect(valueAt(record, ['teleprompter', 'loop'])).toBe(true);
    expect(valueAt(record, ['editor', 'strokeWidth'])).toBe(6);
    expect(valueAt(fresh, ['editor', 'strokeWidth'])).toBeUndefined();
  });

  it('drops an edit once saved, unless it changed again meanwhile', () => {
    const edits = new PendingEdits();
    edits.set(['screenshotCopy'], false);
    edits.set(['screenshotSave'], false);
    const carried = edits.snapshot();
    edits.set(['screenshotSave'], true);
    edits.settle(carried);
    expect(edits.snapshot().map((e) => [e.path, e.value])).toEqual([[['screenshotSave'], true]]);
  });

  it('always shows the capture tool, first when it was unchecked', () => {
    expect(visibleToolsOf(['move', 'text'])).toEqual(['capture', 'move', 'text']);
    expect(visibleToolsOf(['capture-free', 'capture', 'text'])).toEqual(['capture-free', 'capture', 'text']);
  });
});

describe('saves in sequence', () => {
  // A native side whose saves finish in the order the test releases them.
  function fakeNative(initial: JsonObject) {
    let document = structuredClone(initial);
    const calls: JsonObject[] = [];
    const gates: (() => void)[] = [];
    let refuse: string | undefined;
    return {
      calls, gates,
      refuseWith: (text: string | undefined) => (refuse = text),
      stored: () => document,
      storeElsewhere: (path: string[], value: Json) => (document = withValue(document, path, value)),
      ports: {
        getSettings: async () => structuredClone(document) as Json,
        saveSettings: (record: JsonObject) => new Promise<void>((resolve, reject) => {
          calls.push(record);
          gates.push(() => {
            if (refuse) reject(refuse);
            else {
              document = structuredClone(record);
              resolve();
            }
          });
        }),
      },
    };
  }
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('sends the second save after the first finished, and only the second reaches the page', async () => {
    const native = fakeNative({ screenshotFormat: 'png', screenshotQuality: 92 });
    const outcomes: SaveOutcome[] = [];
    const saver = new SettingsSaver(native.ports, (o) => outcomes.push(o));
    saver.edits.set(['screenshotFormat'], 'webp');
    const first = saver.save();
    await flush();
    saver.edits.set(['screenshotQuality'], 80);
    const second = saver.save();
    await flush();
    expect(native.calls).toHaveLength(1);
    native.gates[0]();
    await flush();
    expect(native.calls).toHaveLength(2);
    native.gates[1]();
    expect(await first).toBeUndefined();
    expect((await second)?.kind).toBe('saved');
    expect(outcomes).toHaveLength(1);
    expect(native.stored()).toEqual({ screenshotFormat: 'webp', screenshotQuality: 80 });
    expect(saver.edits.size).toBe(0);
  });

  it('skips queued saves that a newer one supersedes before their turn', async () => {
    const native = fakeNative({ screenshotQuality: 92 });
    const outcomes: SaveOutcome[] = [];
    const saver = new SettingsSaver(native.ports, (o) => outcomes.push(o));
    const pending: Promise<SaveOutcome | undefined>[] = [];
    for (let quality = 91; quality >= 80; quality -= 1) {
      saver.edits.set(['screenshotQuality'], quality);
      pending.push(saver.save());
      await flush();  // the first one is on its way while the rest queue
    }
    expect(native.calls).toHaveLength(1);
    native.gates[0]();
    await flush();
    expect(native.calls).toHaveLength(2);
    native.gates[1]();
    const results = await Promise.all(pending);
    expect(results.slice(0, -1).every((r) => r === undefined)).toBe(true);
    expect(results.at(-1)?.kind).toBe('saved');
    expect(outcomes).toHaveLength(1);
    expect(native.stored()).toEqual({ screenshotQuality: 80 });
    expect(saver.edits.size).toBe(0);
  });

  it('keeps a refused change pending and reports the native text', async () => {
    const native = fakeNative({ screenshotCopy: true, screenshotSave: true });
    const outcomes: SaveOutcome[] = [];
    const saver = new SettingsSaver(native.ports, (o) => outcomes.push(o));
    saver.edits.set(['screenshotCopy'], false);
    const one = saver.save();
    await flush();
    native.gates[0]();
    await one;
    native.refuseWith('Enable copying or saving captures');
    saver.edits.set(['screenshotSave'], false);
    const two = saver.save();
    await flush();
    native.gates[1]();
    expect(await two).toEqual({ kind: 'failed', record: { screenshotCopy: false, screenshotSave: false }, message: 'Enable copying or saving captures' });
    expect(native.stored()).toEqual({ screenshotCopy: false, screenshotSave: true });
    expect(saver.edits.snapshot().map((e) => e.path)).toEqual([['screenshotSave']]);
  });

  it('builds each record on what another window stored in between', async () => {
    const native = fakeNative({ editor: { annotationColor: '#ff4f70', strokeWidth: 4 }, teleprompter: { loop: false } });
    const saver = new SettingsSaver(native.ports, () => undefined);
    saver.edits.set(['editor', 'strokeWidth'], 8);
    const one = saver.save();
    await flush();
    native.gates[0]();
    await one;
    native.storeElsewhere(['editor', 'annotationColor'], '#123456');
    native.storeElsewhere(['teleprompter', 'loop'], true);
    saver.edits.set(['screenshotFormat'], 'jpeg');
    const two = saver.save();
    await flush();
    native.gates[1]();
    await two;
    expect(native.stored()).toEqual({
      editor: { annotationColor: '#123456', strokeWidth: 8 }, teleprompter: { loop: true }, screenshotFormat: 'jpeg',
    });
  });
});

describe('shortcut recorder', () => {
  const press = (code: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) =>
    ({ code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

  it.each([
    [press('KeyK', { ctrlKey: true, altKey: true }), { kind: 'done', text: 'Control+Alt+K' }],
    [press('Digit5', { ctrlKey: true, shiftKey: true }), { kind: 'done', text: 'Control+Shift+5' }],
    [press('KeyX', { metaKey: true, shiftKey: true }), { kind: 'done', text: 'Super+Shift+X' }],
    [press('F9'), { kind: 'done', text: 'F9' }],
    [press('KeyK'), { kind: 'wait' }],
    [press('ControlLeft', { ctrlKey: true }), { kind: 'wait' }],
    [press('PrintScreen', { ctrlKey: true }), { kind: 'wait' }],
    [press('Escape'), { kind: 'cancel' }],
    [press('IntlBackslash', { ctrlKey: true }), { kind: 'wait' }],
  ])('global %o gives %o', (p, result) => {
    expect(recordGlobalShortcut(p)).toEqual(result);
  });

  it('writes the prompter keys in their own syntax', () => {
    expect(recordPageShortcut(press('ArrowUp', { ctrlKey: true, altKey: true }))).toEqual({ kind: 'done', text: 'Ctrl+Alt+ArrowUp' });
    expect(recordPageShortcut(press('Space'))).toEqual({ kind: 'done', text: 'Space' });
    expect(recordPageShortcut(press('Backspace', { altKey: true }))).toEqual({ kind: 'done', text: 'Alt+Backspace' });
  });

  it('names keys by position and shows stored texts short', () => {
    expect(keyName('KeyQ')).toBe('Q');
    expect(keyName('F24')).toBe('F24');
    expect(keyName('F25')).toBeUndefined();
    expect(displayShortcut('CommandOrControl+Shift+X')).toBe('Ctrl + Shift + X');
    expect(displayShortcut('Control+PrintScreen')).toBe('Ctrl + PrtSc');
    expect(displayShortcut('Ctrl+Alt+ArrowUp')).toBe('Ctrl + Alt + ↑');
  });
});

describe('fields', () => {
  const fields = allFields();
  const byId = new Map(fields.map((f) => [f.id, f]));

  it('carry the names of the settings controls', () => {
    for (const id of ['interface-language', 'interface-theme', 'screenshot-format', 'screenshot-quality', 'screenshot-copy', 'screenshot-save',
      'smart-selection', 'show-magnifier', 'show-crosshair', 'ocr-alphabet', 'preserve-lines', 'hide-app-during-capture', 'notifications',
      'sound', 'screenshot-sound', 'screenshot-sound-volume', 'autostart', 'agent-bridge-enabled', 'quick-overlay-enabled',
      'quick-overlay-always-on-top', 'quick-overlay-opacity', 'quick-overlay-activation', 'video-fps', 'video-quality', 'video-codec',
      'video-countdown', 'video-system-audio', 'video-microphone', 'video-separate-audio', 'video-system-audio-device',
      'video-microphone-device', 'video-camera-device', 'video-audio-rate', 'video-audio-bitrate', 'default-annotation-color',
      'default-spotlight-blur', 'default-step-size', 'default-text-outline-width', 'default-arrow-style'])
      expect(byId.has(id), id).toBe(true);
    expect(new Set(fields.map((f) => f.id)).size).toBe(fields.length);
  });

  const values = (id: string) => ((byId.get(id) as Field & { options: Option[] }).options.map((o) => o.value));
  it.each([
    ['interface-language', ['system', 'ru', 'uk', 'en']],
    ['interface-theme', ['system', 'light', 'dark']],
    ['screenshot-format', ['png', 'jpeg', 'webp']],
    ['ocr-alphabet', ['auto', 'english', 'cyrillic']],
    ['quick-overlay-activation', ['hover', 'click', 'ctrlHover']],
    ['video-fps', [30, 60]],
    ['video-countdown', [0, 3, 5, 10]],
    ['video-quality', ['economy', 'standard', 'high', 'maximum']],
    ['video-codec', ['h264', 'hevc', 'av1']],
    ['video-encoder', ['auto', 'amd', 'intel', 'nvidia', 'software']],
    ['video-audio-rate', [44100, 48000]],
    ['video-audio-bitrate', [128, 192, 256, 320]],
    ['default-text-font', ['sans', 'serif', 'mono', 'display', 'custom']],
    ['default-arrow-style', ['classic', 'filled', 'double', 'custom']],
    ['teleprompter-preferred-mode', ['manual', 'auto', 'voice']],
    ['teleprompter-voice-fallback-mode', ['manual', 'auto']],
    ['teleprompter-voice-language', ['auto', 'ru', 'uk', 'en']],
    ['teleprompter-voice-recovery', ['paragraph', 'section', 'freeze']],
  ])('%s offers only accepted values', (id, accepted) => {
    expect(values(id)).toEqual(accepted);
  });

  it.each([
    ['screenshot-quality', 1, 100], ['screenshot-sound-volume', 0, 100], ['quick-overlay-opacity', 5, 100],
    ['default-stroke-width', 1, 24], ['default-text-size', 10, 160], ['default-text-outline-width', 0, 12],
    ['default-spotlight-blur', 4, 40], ['default-step-size', 20, 120], ['default-arrow-width', 1, 24],
    ['teleprompter-manual-step-lines', 1, 5], ['teleprompter-auto-words-per-minute', 60, 240],
    ['teleprompter-start-delay-seconds', 0, 30], ['teleprompter-resume-lead-in-seconds', 0, 3],
    ['teleprompter-style-font-size-px', 18, 96], ['teleprompter-style-font-weight', 300, 800],
    ['teleprompter-style-line-height-percent', 100, 180], ['teleprompter-style-letter-spacing-tenths-px', -20, 40],
    ['teleprompter-style-column-width-percent', 40, 100], ['teleprompter-style-background-opacity-percent', 5, 100],
    ['teleprompter-style-text-opacity-percent', 40, 100], ['teleprompter-reading-read-line-position-percent', 20, 80],
  ])('%s stays within %d to %d', (id, min, max) => {
    const f = byId.get(id) as Field & { min: number; max: number };
    expect([f.min, f.max]).toEqual([min, max]);
  });

  it('offer the custom font and arrow only once one is stored', () => {
    const font = byId.get('default-text-font') as Field & { options: Option[] };
    const none = () => undefined;
    expect(offeredOptions(font, none).map((o) => o.value)).not.toContain('custom');
    const withFont = (p: readonly string[]) => (p.join('.') === 'editor.customFontPath' ? '/fonts/a.ttf' : undefined);
    expect(offeredOptions(font, withFont).map((o) => o.value)).toContain('custom');
  });

  it('choose the custom font and arrow through the native choosers, beside the style they belong to', () => {
    const asset = (id: string) => byId.get(id) as Field & { kind: 'asset'; command: string; namePath: string[]; choice: { path: string[]; custom: string; fallback: string } };
    expect(asset('custom-font')).toMatchObject({
      kind: 'asset', command: 'choose_custom_font', path: ['editor', 'customFontPath'], namePath: ['editor', 'customFontName'],
      choice: { path: ['editor', 'textFont'], custom: 'custom', fallback: 'sans' },
    });
    expect(asset('custom-arrow')).toMatchObject({
      kind: 'asset', command: 'choose_custom_arrow', path: ['editor', 'customArrowPath'], namePath: ['editor', 'customArrowName'],
      choice: { path: ['editor', 'arrowStyle'], custom: 'custom', fallback: 'classic' },
    });
    const fields = PANELS_CONTENT.flatMap((p) => p.sections.flatMap((s) => s.fields.map((f) => f.id)));
    expect(fields.indexOf('custom-font')).toBe(fields.indexOf('default-text-font') + 1);
    expect(fields.indexOf('custom-arrow')).toBe(fields.indexOf('default-arrow-style') + 1);
  });

  it('list the sounds, actions and tools the native side knows', () => {
    expect(SOUNDS).toHaveLength(9);
    expect(SOUNDS).toContain('sound-4-mp3');
    expect(QUICK_ACTIONS).toHaveLength(12);
    expect(TOOLS.map((t) => t.name).slice(0, 3)).toEqual(['capture', 'capture-ellipse', 'capture-free']);
    expect(TOOLS).toHaveLength(18);
  });
});

describe('texts and theme', () => {
  it('has every text in three languages', () => {
    for (const [key, value] of Object.entries(TEXTS))
      for (const language of ['ru', 'uk', 'en'] as const) expect(value[language].trim(), `${key}.${language}`).not.toBe('');
    expect(TEXTS.title.uk).toBe('Vexlo — Налаштування');
  });

  it('reads the recovery record the native side gives, or none', () => {
    expect(recoveryOf(null)).toBeUndefined();
    expect(recoveryOf({ file: '/c/vexlo/settings.json', cause: 'not-json', reason: 'the file is damaged', detail: 'EOF at 1:3' }))
      .toEqual({ file: '/c/vexlo/settings.json', reason: 'the file is damaged', detail: 'EOF at 1:3' });
    expect(recoveryOf({ file: '', reason: 'the file cannot be read' })).toEqual({ file: '—', reason: 'the file cannot be read', detail: '' });
  });

  it('resolves the system theme from the system preference', () => {
    expect(resolveTheme('system', true)).toBe('dark');
    expect(resolveTheme('system', false)).toBe('light');
    expect(resolveTheme('light', true)).toBe('light');
    expect(resolveTheme(undefined, false)).toBe('light');
  });
});

describe('voice following while it cannot work', () => {
  const byId = new Map(allFields().map((f) => [f.id, f]));
  const voiceMode = (p: readonly string[]) => (p.join('.') === 'teleprompter.preferredMode' ? 'voice' : undefined);
  it.each(['teleprompter-voice-fallback-mode', 'teleprompter-voice-language', 'teleprompter-voice-recovery'])(
    '%s is greyed with the one reason, whatever the mode says', (id) => {
      const field = byId.get(id) as Field;
      expect(field.unavailable).toBe('modeVoiceUnavailable');
      expect(fieldEnabled(field, voiceMode)).toBe(false);
      expect(fieldEnabled(field, () => undefined)).toBe(false);
    });
  it('gives the reason of the greyed "Follow the voice" choice', () => {
    const mode = byId.get('teleprompter-preferred-mode') as Field & { options: Option[] };
    expect(mode.options.find((o) => o.value === 'voice')?.unavailable).toBe('modeVoiceUnavailable');
    expect(TEXTS.modeVoiceUnavailable.en).toBe('“Follow the voice” is unavailable: speech recognition is not connected to the teleprompter yet.');
  });
});

describe('slider values', () => {
  it.each([
    ['2', 's', 'en', '2 s'], ['2', 's', 'ru', '2 с'], ['2', 's', 'uk', '2 с'],
    ['32', 'px', 'en', '32 px'], ['32', 'px', 'ru', '32 пкс'], ['32', 'px', 'uk', '32 пкс'],
    ['75', '%', 'uk', '75%'], ['400', '', 'ru', '400'],
  ] as const)('%s with "%s" reads in %s as %s', (value, unit, language, shown) => {
    expect(sliderValueText(value, unit, language)).toBe(shown);
  });
});
