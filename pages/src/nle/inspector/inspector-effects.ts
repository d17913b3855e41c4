// The inspector's effect stack for one clip: add, remove, reorder and switch
// effects, and set each parameter with a control of its kind. A number that
// has keyframes shows its value at the playhead, and a value typed there
// keys it at the playhead. Every change is one edit of the session.
import type { Json, NleDocument, Obj } from '../document/document';
import { button, el } from '../dom';
import { EFFECTS, effectEntry, shownValue, type ParamField } from '../effects/effects-catalogue';
import { addEffect, effectList, moveEffect, removeEffect, setEffectEnabled, setEffectValues } from '../effects/effects-edit';
import { effectText, nameText } from '../effects/effects-texts';
import { keyframesOf, setKeyframe, valueAt } from '../effects/keyframes';
import { KeyframeLane, type LaneContext } from './inspector-keyframes';
import './inspector-effects.css';
import type { Language } from '../texts';

export interface EffectsContext {
  doc: NleDocument;
  clipId: string;
  clipStartUs: number;
  durationUs: number;
  playhead(): number;
  fps: number;
  language: Language;
  edit(apply: (doc: NleDocument) => NleDocument): void;
  seek(us: number): void;
  refuse(message: string): void;
  // The application's fonts, offered after the built-in ones for a font.
  fonts?: FontChoices;
}

export interface FontChoices {
  list(): readonly { id: string; name: string }[];
  // Asks the user for a font file and adds it; its id, or null.
  pick(): Promise<string | null>;
  importLabel: string;
  importTitle: string;
}

export class EffectsPanel {
  private followers: ((playheadUs: number) => void)[] = [];
  // The clip's own keyed fields above the effects, drawn with the inspector.
  private clipFollowers: ((playheadUs: number) => void)[] = [];
  private readonly lane = new KeyframeLane();
  private addKind: string = EFFECTS[0].kind;

  render(parent: HTMLElement, ctx: EffectsContext): void {
    this.followers = [];
    const t = (key: Parameters<typeof effectText>[0], n?: string) => effectText(key, ctx.language, n);
    const section = el('section', 'nle-effect-stack', parent);
    el('h3', '', section, t('effects'));
    const adder = el('div', 'nle-effect-add', section);
    const kinds = el('select', '', adder);
    kinds.setAttribute('aria-label', t('effectKind'));
    kinds.dataset.focusKey = 'effect-kind';
    for (const entry of EFFECTS) {
      const option = el('option', '', kinds, nameText(entry.kind, ctx.language));
      option.value = entry.kind;
    }
    kinds.value = this.addKind;
    kinds.addEventListener('change', () => (this.addKind = kinds.value));
    const add = button('nle-small', t('addEffect'), adder, () => ctx.edit((d) => addEffect(d, ctx.clipId, kinds.value)));
    add.dataset.focusKey = 'effect-add';
    const effects = effectList(ctx.doc, ctx.clipId);
    if (effects.length === 0) el('p', 'nle-muted', section, t('noEffects'));
    const list = el('ol', 'nle-effects', section);
    effects.forEach((effect, index) => this.renderEffect(list, ctx, effect, index, effects.length));
  }

  // Keeps the values shown at the playhead as it moves.
  follow(playheadUs: number): void {
    for (const f of [...this.clipFollowers, ...this.followers]) f(playheadUs);
  }

  // The clip's keyed fields drawn anew with the inspector, followed beside the effects'.
  followClip(followers: ((playheadUs: number) => void)[]): void {
    this.clipFollowers = followers;
  }

  private renderEffect(list: HTMLElement, ctx: EffectsContext, effect: Obj, index: number, count: number): void {
    const t = (key: Parameters<typeof effectText>[0]) => effectText(key, ctx.language);
    const id = String(effect.id);
    const kind = String(effect.kind);
    const li = el('li', 'nle-effect', list);
    li.dataset.effectId = id;
    li.dataset.kind = kind;
    const head = el('div', 'nle-effect-head', li);
    const toggle = el('input', '', head);
    toggle.type = 'checkbox';
    toggle.checked = effect.enabled === true;
    toggle.setAttribute('aria-label', `${t('effectOn')}: ${nameText(kind, ctx.language)}`);
    toggle.dataset.focusKey = `${id}:enabled`;
    toggle.addEventListener('change', () => ctx.edit((d) => setEffectEnabled(d, ctx.clipId, id, toggle.checked)));
    el('span', 'nle-effect-name', head, nameText(kind === 'custom' && typeof (effect.parameters as Obj | null)?.role === 'string' ? String((effect.parameters as Obj).role) : kind, ctx.language));
    const up = button('nle-small', '↑', head, () => ctx.edit((d) => moveEffect(d, ctx.clipId, id, -1)), t('moveUp'));
    up.disabled = index === 0;
    up.dataset.focusKey = `${id}:up`;
    const down = button('nle-small', '↓', head, () => ctx.edit((d) => moveEffect(d, ctx.clipId, id, 1)), t('moveDown'));
    down.disabled = index === count - 1;
    down.dataset.focusKey = `${id}:down`;
    button('nle-small', '×', head, () => ctx.edit((d) => removeEffect(d, ctx.clipId, id)), t('removeEffect')).dataset.focusKey =
      `${id}:remove`;
    const parameters = (effect.parameters && typeof effect.parameters === 'object' ? effect.parameters : {}) as Obj;
    const entry = effectEntry(kind, parameters.role);
    if (!entry) return;
    const form = el('div', 'nle-fields nle-effect-fields', li);
    for (const param of entry.params) {
      if (param.when && !param.when.values.includes(shownValue(entry.params.find((p) => p.key === param.when!.key)!, parameters[param.when.key]) as string))
        continue;
      this.renderParam(form, ctx, effect, parameters, param);
    }
  }

  private renderParam(form: HTMLElement, ctx: EffectsContext, effect: Obj, parameters: Obj, param: ParamField): void {
    const id = String(effect.id);
    const label = nameText(param.key, ctx.language);
    const row = el('label', `nle-field nle-param nle-param-${param.kind}`, form);
    row.dataset.param = param.key;
    el('span', '', row, label);
    const focusKey = `${id}:${param.key}`;
    const store = (value: Json) => ctx.edit((d) => setEffectValues(d, ctx.clipId, id, { [param.key]: value }));
    const stored = shownValue(param, parameters[param.key]);
    if (param.kind === 'boolean') {
      row.classList.add('nle-check');
      const box = el('input', '', row);
      box.type = 'checkbox';
      box.checked = stored === true;
      box.dataset.focusKey = focusKey;
      row.insertBefore(box, row.firstChild);
      box.addEventListener('change', () => store(box.checked));
    } else if (param.kind === 'choice') {
      const select = el('select', '', row);
      select.dataset.focusKey = focusKey;
      for (const c of param.choices ?? []) el('option', '', select, nameText(c, ctx.language)).value = c;
      select.value = String(stored);
      if (param.key === 'fontFamily' && ctx.fonts) this.libraryFonts(row, select, ctx.fonts, parameters[param.key], store);
      select.addEventListener('change', () => store(select.value));
    } else if (param.kind === 'text') {
      row.classList.add('nle-param-wide');
      const area = el('textarea', 'nle-cue-text', row);
      area.rows = 2;
      area.value = String(stored);
      area.dataset.focusKey = focusKey;
      area.addEventListener('change', () => store(param.emptyIsNone && area.value === '' ? null : area.value));
    } else if (param.kind === 'colour') this.colour(row, ctx, label, String(stored), focusKey, store);
    else this.number(form, row, ctx, effect, param, Number(stored), focusKey, store);
  }

  // The application's fonts after the built-in families, and "Import font…",
  // whose font becomes the choice.
  private libraryFonts(row: HTMLElement, select: HTMLSelectElement, fonts: FontChoices, raw: unknown, store: (v: Json) => void): void {
    for (const f of fonts.list()) {
      const option = el('option', 'nle-library-font', select, f.name);
      option.value = f.id;
      if (raw === f.id) select.value = f.id;
    }
    const pick = button('nle-small nle-import-font', fonts.importLabel, row, () => {
      void fonts.pick().then((id) => {
        if (id) store(id);
      });
    }, fonts.importTitle);
    pick.dataset.focusKey = 'font:import';
  }

  // A colour picker with the colour's text beside it, either of which sets it.
  private colour(row: HTMLElement, ctx: EffectsContext, label: string, value: string, focusKey: string, store: (v: Json) => void): void {
    const pair = el('span', 'nle-colour', row);
    const picker = el('input', '', pair);
    picker.type = 'color';
    picker.value = value.toLowerCase();
    picker.setAttribute('aria-label', label);
    picker.dataset.focusKey = `${focusKey}:picker`;
    const typed = el('input', 'nle-colour-text', pair);
    typed.type = 'text';
    typed.value = value;
    typed.maxLength = 7;
    typed.setAttribute('aria-label', label);
    typed.dataset.focusKey = focusKey;
    picker.addEventListener('change', () => store(picker.value));
    typed.addEventListener('change', () => {
      if (/^#[0-9a-fA-F]{6}$/.test(typed.value)) store(typed.value);
      else {
        ctx.refuse(effectText('notColour', ctx.language, label));
        typed.value = value;
      }
    });
  }

  // A slider and a typed value; a number with keyframes shows and keys its
  // value at the playhead.
  private number(
    form: HTMLElement, row: HTMLElement, ctx: EffectsContext, effect: Obj, param: ParamField, stored: number, focusKey: string,
    store: (v: Json) => void,
  ): void {
    const id = String(effect.id);
    const pair = el('span', 'nle-slider', row);
    const slider = el('input', '', pair);
    slider.type = 'range';
    const typed = el('input', '', pair);
    typed.type = 'number';
    for (const input of [slider, typed]) {
      input.min = String(param.min);
      input.max = String(param.max);
      input.step = String(param.step);
    }
    slider.setAttribute('aria-label', nameText(param.key, ctx.language));
    slider.dataset.focusKey = `${focusKey}:slider`;
    typed.dataset.focusKey = focusKey;
    const keyed = param.animatable === true && keyframesOf(effect, param.key).length > 0;
    const local = (playheadUs: number) => Math.max(0, Math.min(ctx.durationUs, playheadUs - ctx.clipStartUs));
    const show = (playheadUs: number) => {
      const v = keyed ? valueAt(effect, param.key, local(playheadUs), stored) : stored;
      const rounded = String(Math.round(v * 1000) / 1000);
      if (document.activeElement !== typed) typed.value = rounded;
      if (document.activeElement !== slider) slider.value = rounded;
    };
    show(ctx.playhead());
    if (keyed) this.followers.push(show);
    const commit = (raw: string, input: HTMLInputElement) => {
      // A number past the field's range is taken at its nearest end, as
      // the effect reads it; only what is no number is refused.
      const v = typedNumber(raw, param.min, param.max);
      if (v === null) {
        ctx.refuse(effectText('notNumber', ctx.language, nameText(param.key, ctx.language)));
        input.value = typed.value;
        return;
      }
      input.value = String(v);
      if (keyed) ctx.edit((d) => setKeyframe(d, ctx.clipId, id, param.key, local(ctx.playhead()), v));
      else store(v);
    };
    slider.addEventListener('change', () => commit(slider.value, slider));
    typed.addEventListener('change', () => commit(typed.value, typed));
    if (!param.animatable) {
      if (param.keyColumn) keySpace(row);
      return;
    }
    const lane: LaneContext = {
      ...ctx,
      effect,
      property: param.key,
      label: nameText(param.key, ctx.language),
      valueAtPlayhead: () => valueAt(effect, param.key, local(ctx.playhead()), stored),
      localPlayhead: () => local(ctx.playhead()),
    };
    this.followers.push(this.lane.render(form, row, lane));
  }
}

// The key button's place, kept empty and out of reach: the typed values of
// an effect's rows stand in one column whether a row can be keyed or not.
function keySpace(row: HTMLElement): void {
  const space = el('button', 'nle-button nle-small nle-key-space', row, '◆');
  space.type = 'button';
  space.disabled = true;
  space.tabIndex = -1;
  space.setAttribute('aria-hidden', 'true');
  space.style.visibility = 'hidden';
}

// A typed value of a number field: the number, held to `min`..`max`; null
// when the text is no number.
export function typedNumber(raw: string, min?: number, max?: number): number | null {
  const v = Number(raw);
  if (raw.trim() === '' || !Number.isFinite(v)) return null;
  return Math.min(max ?? Infinity, Math.max(min ?? -Infinity, v));
}
