// DOM controls for the field kinds. Each control shows the value at its
// path and reports the user's changes through `change`.
import type { Json, CommandName } from '../bridge';
import { MAX_QUICK_ACTIONS, QUICK_ACTIONS, SOUNDS, TOOLS, offeredOptions, type DeviceListing, type Field, type Option, type Path } from './fields';
import { mountCollage } from './collage';
import { mountGallery } from './gallery';
import { mountStart } from './start';
import { mountUpdater } from './updater';
import { mountRecognition } from './recognition';
import { imageEditor } from '../editor/panel';
import { visibleToolsOf } from './record';
import { displayShortcut, recordGlobalShortcut, recordPageShortcut, type KeyPress } from './shortcut';
import { videoRoom } from './folders';
import { text, type Language, type TextKey } from './texts';
import { h } from '../shared/dom';
import type { ControlContext } from './control-context';
import { errorText } from '../shared/error-text';

const label = (o: Option, language: Language) => (typeof o.label === 'string' ? text(o.label as TextKey, language) : o.label.raw);

function row(field: Field, ctx: ControlContext, control: HTMLElement, forId?: string): HTMLElement {
  const title = h('label', { class: 'vx-row-label', for: forId, id: field.id + '-label' }, text(field.label, ctx.language));
  const info = h('div', { class: 'vx-row-text' }, title, field.hint ? h('div', { class: 'vx-row-hint' }, text(field.hint, ctx.language)) : null);
  return h('div', { class: 'vx-row', 'data-field': field.id }, info, h('div', { class: 'vx-row-control' }, control));
}

function switchControl(field: Field, ctx: ControlContext): HTMLElement {
  const input = h('input', { type: 'checkbox', id: field.id, role: 'switch', class: 'vx-switch' });
  input.checked = ctx.value(field.path) === true;
  input.addEventListener('change', () => void ctx.change(field.path, input.checked));
  return row(field, ctx, input, field.id);
}

function selectControl(field: Field & { options: Option[] }, ctx: ControlContext, after?: () => void): HTMLElement {
  const current = ctx.value(field.path);
  const select = h('select', { id: field.id, class: 'vx-select' });
  const options = offeredOptions(field, ctx.value);
  for (const o of options) select.append(h('option', { value: String(o.value) }, label(o, ctx.language)));
  if (!options.some((o) => o.value === current) && current !== undefined && current !== null)
    select.append(h('option', { value: String(current), disabled: true }, String(current)));
  select.value = String(current ?? '');
  select.addEventListener('change', () => {
    const chosen = options.find((o) => String(o.value) === select.value);
    if (chosen) void ctx.change(field.path, chosen.value).then(after);
  });
  return row(field, ctx, select, field.id);
}

function segmentedControl(field: Field & { options: Option[] }, ctx: ControlContext): HTMLElement {
  const current = ctx.value(field.path);
  const group = h('div', { class: 'vx-segmented', role: 'radiogroup', 'aria-labelledby': field.id + '-label', id: field.id + '-group' });
  const reasons: HTMLElement[] = [];
  for (const o of offeredOptions(field, ctx.value)) {
    const id = `${field.id}-${o.value}`;
    const input = h('input', { type: 'radio', name: field.id, id, value: String(o.value) });
    input.checked = o.value === current;
    input.addEventListener('change', () => {
      if (input.checked) void ctx.change(field.path, o.value);
    });
    const name = h('label', { for: id }, label(o, ctx.language));
    if (o.unavailable) {
      const reason = text(o.unavailable, ctx.language);
      input.disabled = true;
      name.title = reason;
      name.classList.add('vx-unavailable');
      input.setAttribute('aria-describedby', id + '-reason');
      reasons.push(h('div', { class: 'vx-row-hint vx-unavailable-reason', id: id + '-reason' }, reason));
    }
    group.append(input, name);
  }
  const built = row(field, ctx, group);
  built.querySelector('.vx-row-text')?.append(...reasons);
  return built;
}

function sliderControl(field: Field & { min: number; max: number; step?: number; unit?: string }, ctx: ControlContext): HTMLElement {
  const current = ctx.value(field.path);
  const input = h('input', { type: 'range', id: field.id, min: field.min, max: field.max, step: field.step ?? 1, class: 'vx-range' });
  input.value = String(typeof current === 'number' ? current : field.min);
  const shown = h('output', { for: field.id, class: 'vx-range-value' });
  const show = () => (shown.textContent = sliderValueText(input.value, field.unit, ctx.language));
  show();
  input.addEventListener('input', show);
  input.addEventListener('change', () => void ctx.change(field.path, Number(input.value)));
  const wrap = h('div', { class: 'vx-range-wrap' }, input, shown);
  if (field.id === 'quick-overlay-opacity') {
    wrap.prepend(opacityPreview(input));
    // The quick panel's own button follows the slider while it moves, before
    // the value is saved.
    input.addEventListener('input', () => void ctx.invoke('preview_quick_overlay_opacity', { opacity: Number(input.value) }).catch(() => undefined));
  }
  return row(field, ctx, wrap, field.id);
}

// The quick panel's button at the chosen resting opacity.
function opacityPreview(input: HTMLInputElement): HTMLElement {
  const sample = h('div', { class: 'vx-opacity-sample', 'aria-hidden': 'true' }, h('div', { class: 'vx-opacity-button' }));
  const show = () => sample.style.setProperty('--vx-preview-opacity', String(Number(input.value) / 100));
  show();
  input.addEventListener('input', show);
  return sample;
}

const HEX = /^#[0-9a-fA-F]{6}$/;

function colorControl(field: Field, ctx: ControlContext): HTMLElement {
  const current = ctx.value(field.path);
  const input = h('input', { type: 'color', id: field.id, class: 'vx-color' });
  input.value = typeof current === 'string' && HEX.test(current) ? current.toLowerCase() : '#000000';
  const code = h('input', { type: 'text', class: 'vx-color-code', value: input.value, maxlength: 7, spellcheck: 'false',
    'aria-label': text(field.label, ctx.language) });
  const commit = (v: string) => {
    if (!HEX.test(v)) return;
    input.value = v.toLowerCase();
    code.value = v.toLowerCase();
    void ctx.change(field.path, v.toLowerCase());
  };
  input.addEventListener('input', () => (code.value = input.value));
  input.addEventListener('change', () => commit(input.value));
  code.addEventListener('change', () => (HEX.test(code.value) ? commit(code.value) : (code.value = input.value)));
  code.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && HEX.test(code.value) && code.value.toLowerCase() !== input.value) commit(code.value);
  });
  return row(field, ctx, h('div', { class: 'vx-color-wrap' }, input, code), field.id);
}

// One recorder at a time: the native side is told while it records, so a
// global shortcut pressed now reaches the page instead of starting a capture.
let activeRecorder: (() => void) | undefined;

// A page that goes away while recording must not leave the program's global
// shortcuts switched off.
export function stopShortcutRecording(): void {
  activeRecorder?.();
}

function shortcutControl(field: Field & { syntax: 'global' | 'page'; clearable?: boolean; distinctIn?: Path }, ctx: ControlContext): HTMLElement {
  const current = ctx.value(field.path);
  const shownText = () => {
    const v = ctx.value(field.path);
    return typeof v === 'string' && v !== '' ? displayShortcut(v) : text('notSet', ctx.language);
  };
  const button = h('button', { type: 'button', id: field.id, class: 'vx-shortcut', 'aria-describedby': field.id + '-label' },
    h('span', { class: 'vx-kbd' }, shownText()));
  if (typeof current !== 'string' || current === '') button.classList.add('is-empty');
  const problem = h('div', { class: 'vx-row-error', role: 'alert', hidden: true });
  let poll: number | undefined;

  const stop = (shown?: string) => {
    if (activeRecorder !== finish) return;
    activeRecorder = undefined;
    window.removeEventListener('keydown', onKey, true);
    if (poll !== undefined) window.clearInterval(poll);
    poll = undefined;
    button.classList.remove('is-recording');
    button.replaceChildren(h('span', { class: 'vx-kbd' }, shown ?? shownText()));
    if (field.syntax === 'global') void ctx.invoke('set_shortcut_recording', { active: false }).catch(() => undefined);
  };
  const finish = () => stop();
  const accept = (value: string) => {
    const clash = field.distinctIn && otherBindings(field, ctx).includes(value);
    if (clash) {
      problem.textContent = text('keyTaken', ctx.language);
      problem.hidden = false;
      stop();
      return;
    }
    problem.hidden = true;
    button.classList.remove('is-empty');
    stop(displayShortcut(value));
    void ctx.change(field.path, value);
  };
  const onKey = (event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const press: KeyPress = event;
    const result = field.syntax === 'global' ? recordGlobalShortcut(press) : recordPageShortcut(press);
    if (result.kind === 'cancel') stop();
    else if (result.kind === 'done') accept(result.text);
  };
  const start = () => {
    activeRecorder?.();
    activeRecorder = finish;
    button.classList.add('is-recording');
    button.replaceChildren(h('span', {}, text('recording', ctx.language)), h('span', { class: 'vx-muted' }, text('recordHint', ctx.language)));
    window.addEventListener('keydown', onKey, true);
    if (field.syntax === 'global') {
      void ctx.invoke('set_shortcut_recording', { active: true }).catch(() => undefined);
      // PrintScreen chords never reach the page: the native side reads them.
      poll = window.setInterval(() => {
        void ctx.invoke('poll_print_screen_shortcut').then((chord) => {
          if (typeof chord === 'string' && activeRecorder === finish) accept(chord);
        }, () => undefined);
      }, 120);
    }
  };
  button.addEventListener('click', () => (activeRecorder === finish ? stop() : start()));
  button.addEventListener('blur', () => stop());
  const controls = h('div', { class: 'vx-shortcut-wrap' }, button);
  if (field.clearable) {
    const clear = h('button', { type: 'button', class: 'vx-icon-button', id: field.id + '-clear', title: text('clear', ctx.language),
      'aria-label': text('clear', ctx.language) }, '×');
    clear.addEventListener('click', () => {
      problem.hidden = true;
      button.classList.add('is-empty');
      button.replaceChildren(h('span', { class: 'vx-kbd' }, text('notSet', ctx.language)));
      void ctx.change(field.path, null);
    });
    controls.append(clear);
  }
  const r = row(field, ctx, h('div', { class: 'vx-stack' }, controls, problem));
  return r;
}

function otherBindings(field: Field & { distinctIn?: Path }, ctx: ControlContext): string[] {
  const set = ctx.value(field.distinctIn ?? []);
  const own = field.path[field.path.length - 1];
  if (typeof set !== 'object' || set === null || Array.isArray(set)) return [];
  return Object.entries(set).filter(([k, v]) => k !== own && typeof v === 'string').map(([, v]) => v as string);
}

function folderControl(field: Field & { command: CommandName; resolve: CommandName; room?: boolean }, ctx: ControlContext): HTMLElement {
  const current = ctx.value(field.path);
  const chosen = typeof current === 'string' && current.trim() !== '';
  const path = h('div', { class: 'vx-folder-path' + (chosen ? '' : ' vx-muted'), id: field.id + '-path', title: chosen ? String(current) : '' },
    chosen ? String(current) : text('defaultFolder', ctx.language));
  const room = field.room ? h('div', { class: 'vx-row-hint', id: field.id + '-room' }) : null;
  // The folder the program uses when none is chosen, and the room there,
  // as the native side resolves them after the change is saved.
  const showDefault = () => {
    path.textContent = text('defaultFolder', ctx.language);
    path.classList.add('vx-muted');
    void ctx.invoke(field.resolve).then((resolved) => {
      if (typeof resolved !== 'string' || resolved === '' || path.classList.contains('is-chosen')) return;
      path.textContent = text('defaultFolderAt', ctx.language).replace('{path}', resolved);
      path.title = resolved;
    }, () => undefined);
  };
  const showRoom = () => {
    if (room) void videoRoom(ctx.invoke, ctx.value, screenPixels(), ctx.language).then((t) => (room.textContent = t));
  };
  if (chosen) path.classList.add('is-chosen');
  else showDefault();
  showRoom();
  const choose = h('button', { type: 'button', class: 'vx-button', id: field.id }, text('choose', ctx.language));
  choose.addEventListener('click', async () => {
    let folder: Json;
    try {
      folder = (await ctx.invoke(field.command)) as Json;
    } catch (error) {
      ctx.notifyError(errorText(error));
      choose.focus();
      return;
    }
    // The keyboard comes back to the button as the dialog closes, not when
    // the save answers: by then the user may be elsewhere on the page.
    choose.focus();
    if (typeof folder === 'string' && folder !== '') {
      path.textContent = folder;
      path.title = folder;
      path.classList.remove('vx-muted');
      path.classList.add('is-chosen');
      reset.disabled = false;
      await ctx.change(field.path, folder);
      showRoom();
    }
  });
  const reset = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: field.id + '-reset', disabled: !chosen }, text('reset', ctx.language));
  reset.addEventListener('click', async () => {
    path.classList.remove('is-chosen');
    path.title = '';
    reset.disabled = true;
    path.textContent = text('defaultFolder', ctx.language);
    path.classList.add('vx-muted');
    await ctx.change(field.path, '');
    showDefault();
    showRoom();
  });
  return h('div', { class: 'vx-row vx-row-folder', 'data-field': field.id },
    h('div', { class: 'vx-row-text' }, h('div', { class: 'vx-row-label', id: field.id + '-label' }, text(field.label, ctx.language)), path, room),
    h('div', { class: 'vx-row-control' }, reset, choose));
}

// The screen a full-screen recording would take, in device pixels.
function screenPixels(): { width: number; height: number } {
  const scale = window.devicePixelRatio || 1;
  return { width: Math.round(screen.width * scale), height: Math.round(screen.height * scale) };
}

// The user's own font or arrow: the native chooser copies the file into the
// program's own folder; its stored path and name go to the settings, and the
// style it belongs to switches to it. Removing it goes back to the default.
function assetControl(
  field: Field & { command: CommandName; namePath: Path; choice: { path: Path; custom: string; fallback: string } },
  ctx: ControlContext,
): HTMLElement {
  const stored = ctx.value(field.path);
  const chosen = typeof stored === 'string' && stored.trim() !== '';
  const name = ctx.value(field.namePath);
  const shown = chosen ? (typeof name === 'string' && name !== '' ? name : String(stored)) : text('noAsset', ctx.language);
  const current = h('div', { class: 'vx-folder-path' + (chosen ? '' : ' vx-muted'), id: field.id + '-name', title: chosen ? String(stored) : '' }, shown);
  const choose = h('button', { type: 'button', class: 'vx-button', id: field.id }, text('choose', ctx.language));
  choose.addEventListener('click', async () => {
    let selection: Json;
    try {
      selection = (await ctx.invoke(field.command)) as Json;
    } catch (error) {
      ctx.notifyError(errorText(error));
      choose.focus();
      return;
    }
    choose.focus();
    if (!selection || typeof selection !== 'object' || Array.isArray(selection) || typeof selection.path !== 'string') return;
    const fileName = typeof selection.name === 'string' ? selection.name : '';
    void ctx.change(field.namePath, fileName);
    void ctx.change(field.path, selection.path);
    void ctx.change(field.choice.path, field.choice.custom);
    ctx.refresh();
  });
  const remove = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: field.id + '-remove', disabled: !chosen }, text('removeAsset', ctx.language));
  remove.addEventListener('click', () => {
    void ctx.change(field.path, '');
    void ctx.change(field.namePath, '');
    if (ctx.value(field.choice.path) === field.choice.custom) void ctx.change(field.choice.path, field.choice.fallback);
    ctx.refresh();
  });
  return h('div', { class: 'vx-row vx-row-folder', 'data-field': field.id },
    h('div', { class: 'vx-row-text' }, h('div', { class: 'vx-row-label', id: field.id + '-label' }, text(field.label, ctx.language)), current),
    h('div', { class: 'vx-row-control' }, remove, choose));
}

// The system default (or no camera) first, then the devices the sound
// server or the camera layer lists now; a stored device that is not
// plugged in stays offered under its id.
function deviceControl(field: Field & { none: TextKey; listing?: DeviceListing }, ctx: ControlContext): HTMLElement {
  const current = ctx.value(field.path);
  const options: Option[] = [{ value: '', label: field.none }];
  if (typeof current === 'string' && current.trim() !== '') options.push({ value: current, label: { raw: current } });
  const r = selectControl({ ...field, kind: 'select', options }, ctx);
  if (field.listing) {
    const listed =
      field.listing === 'camera'
        ? ctx.invoke('list_recording_cameras')
        : ctx.invoke('list_video_audio_devices', { kind: field.listing });
    void listed.then((devices) => {
      const select = r.querySelector('select');
      if (!select || !Array.isArray(devices)) return;
      for (const d of devices) {
        if (typeof d !== 'object' || d === null || Array.isArray(d) || typeof d.id !== 'string') continue;
        const name = typeof d.name === 'string' && d.name !== '' ? d.name : d.id;
        const known = options.find((o) => o.value === d.id);
        if (known) known.label = { raw: name };
        else options.push({ value: d.id, label: { raw: name } });
        const existing = [...select.options].find((o) => o.value === d.id);
        if (existing) existing.textContent = name;
        else select.append(h('option', { value: d.id }, name));
      }
      select.value = String(ctx.value(field.path) ?? '');
    }, () => undefined);
  }
  return r;
}

function soundControl(field: Field, ctx: ControlContext): HTMLElement {
  const options: Option[] = SOUNDS.map((name, i) =>
    name === 'none' ? { value: name, label: 'soundNone' } : { value: name, label: { raw: `${text('soundNamed', ctx.language)} ${i}` } });
  // The native side plays the stored sound, so a new choice plays once saved.
  const playStored = () => void ctx.invoke('play_screenshot_feedback').catch((e) => ctx.notifyError(errorText(e)));
  const r = selectControl({ ...field, kind: 'select', options }, ctx, playStored);
  const play = h('button', { type: 'button', class: 'vx-button', id: 'screenshot-sound-play' }, text('play', ctx.language));
  play.addEventListener('click', playStored);
  r.querySelector('.vx-row-control')?.append(play);
  return r;
}

function actionsControl(field: Field, ctx: ControlContext): HTMLElement {
  const wrap = h('div', { class: 'vx-actions', id: field.id });
  const current = () => {
    const v = ctx.value(field.path);
    return Array.isArray(v) ? v.filter((a): a is string => typeof a === 'string') : [];
  };
  const draw = (focusId?: string) => {
    const chosen = current();
    const ordered = [...chosen.map((name) => QUICK_ACTIONS.find((a) => a.name === name)).filter((a) => a !== undefined),
      ...QUICK_ACTIONS.filter((a) => !chosen.includes(a.name))];
    wrap.replaceChildren();
    ordered.forEach((action) => {
      const index = chosen.indexOf(action.name);
      const on = index >= 0;
      const box = h('input', { type: 'checkbox', id: 'quick-action-' + action.name, class: 'vx-check' });
      box.checked = on;
      box.disabled = (on && chosen.length <= 1) || (!on && chosen.length >= MAX_QUICK_ACTIONS);
      box.addEventListener('change', () => {
        const next = box.checked ? [...chosen, action.name] : chosen.filter((n) => n !== action.name);
        void ctx.change(field.path, next);
        draw(box.id);
      });
      const move = (delta: number, id: string) => {
        const next = [...chosen];
        const [item] = next.splice(index, 1);
        next.splice(index + delta, 0, item);
        void ctx.change(field.path, next);
        draw(id);
      };
      const up = h('button', { type: 'button', class: 'vx-icon-button', id: `quick-action-${action.name}-up`, disabled: !on || index === 0,
        title: text('moveUp', ctx.language), 'aria-label': text('moveUp', ctx.language) }, '↑');
      const down = h('button', { type: 'button', class: 'vx-icon-button', id: `quick-action-${action.name}-down`,
        disabled: !on || index === chosen.length - 1, title: text('moveDown', ctx.language), 'aria-label': text('moveDown', ctx.language) }, '↓');
      up.addEventListener('click', () => move(-1, up.id));
      down.addEventListener('click', () => move(1, down.id));
      wrap.append(h('div', { class: 'vx-action' + (on ? ' is-on' : '') },
        h('span', { class: 'vx-action-index' }, on ? String(index + 1) : ''),
        box, h('label', { for: box.id }, text(action.label, ctx.language)), h('span', { class: 'vx-spacer' }), up, down));
    });
    if (focusId) (document.getElementById(focusId) as HTMLElement | null)?.focus();
  };
  draw();
  return wrap;
}

function toolsControl(field: Field, ctx: ControlContext): HTMLElement {
  const grid = h('div', { class: 'vx-tools', id: field.id });
  const stored = ctx.value(field.path);
  const checked = new Set(Array.isArray(stored) ? stored.filter((t): t is string => typeof t === 'string') : []);
  for (const tool of TOOLS) {
    const box = h('input', { type: 'checkbox', id: 'tool-' + tool.name, class: 'vx-check' });
    box.checked = tool.name === 'capture' || checked.has(tool.name);
    box.disabled = tool.name === 'capture';
    box.addEventListener('change', () => {
      if (box.checked) checked.add(tool.name);
      else checked.delete(tool.name);
      void ctx.change(field.path, visibleToolsOf(TOOLS.map((t) => t.name).filter((n) => checked.has(n))));
    });
    grid.append(h('div', { class: 'vx-tool' }, box, h('label', { for: box.id }, text(tool.label, ctx.language))));
  }
  return grid;
}

function mountControl(field: Field & { lead: TextKey }, ctx: ControlContext): HTMLElement {
  // Filled by the collage and the recent-media screens.
  const slot = h('div', { class: 'vx-mount', id: field.id, 'data-mount': field.id.replace(/-mount$/, '') },
    h('p', { class: 'vx-muted' }, text(field.lead, ctx.language)));
  if (field.id === 'gallery-mount') mountGallery(slot, ctx);
  if (field.id === 'start-mount') mountStart(slot, ctx);
  if (field.id === 'recognition-mount') mountRecognition(slot, ctx);
  if (field.id === 'stitch-mount') mountCollage(slot, ctx);
  if (field.id === 'updater-mount') mountUpdater(slot, ctx);
  if (field.id === 'editor-mount') {
    const editor = ctx.value(['editor']);
    imageEditor().mount(slot, {
      language: ctx.language,
      editorSettings: () => (editor && typeof editor === 'object' && !Array.isArray(editor) ? editor : null),
      notifyError: ctx.notifyError,
    });
  }
  return slot;
}

export function control(field: Field, ctx: ControlContext): HTMLElement | undefined {
  const built = buildControl(field, ctx);
  if (built && field.unavailable) markUnavailable(built, field, ctx);
  return built;
}

// Greyed like a row its other settings switch off, with the reason it
// cannot work under its label.
function markUnavailable(built: HTMLElement, field: Field & { unavailable?: TextKey }, ctx: ControlContext): void {
  if (!field.unavailable) return;
  const reasonId = field.id + '-unavailable';
  built.classList.add('is-disabled', 'is-unavailable');
  for (const input of built.querySelectorAll<HTMLInputElement | HTMLSelectElement | HTMLButtonElement>('input, select, button')) {
    input.disabled = true;
    input.setAttribute('aria-describedby', reasonId);
  }
  built.querySelector('.vx-row-text')?.append(
    h('div', { class: 'vx-row-hint vx-unavailable-reason', id: reasonId }, text(field.unavailable, ctx.language)));
}

// "2 s", "32 px" in the interface language.
const UNITS: Record<string, TextKey> = { s: 'unitSeconds', px: 'unitPixels' };
export function sliderValueText(value: string, unit: string | undefined, language: Language): string {
  if (!unit) return value;
  const key = UNITS[unit];
  return key ? text(key, language).replace('{}', value) : value + unit;
}

function buildControl(field: Field, ctx: ControlContext): HTMLElement | undefined {
  switch (field.kind) {
    case 'switch': return switchControl(field, ctx);
    case 'select': return selectControl(field, ctx);
    case 'segmented': return segmentedControl(field, ctx);
    case 'slider': return sliderControl(field, ctx);
    case 'color': return colorControl(field, ctx);
    case 'shortcut': return shortcutControl(field, ctx);
    case 'folder': return folderControl(field, ctx);
    case 'asset': return assetControl(field, ctx);
    case 'device': return deviceControl(field, ctx);
    case 'sound': return soundControl(field, ctx);
    case 'actions': return actionsControl(field, ctx);
    case 'tools': return toolsControl(field, ctx);
    case 'mount': return mountControl(field, ctx);
    case 'usage': return undefined;
  }
}
