// The inspector's parameters of a placed motion template, one control per
// declaration of the template's manifest: texts, colours, numbers, choices
// and switches. A committed value renders the template again (a job of the
// program) and the new master replaces the asset in one edit, so undo goes
// back to the previous master, which stays in the package under its own
// content name. Image parameters are chosen elsewhere; their slot is here.
import { withMotionAsset, type MotionSpec } from '../agent/agent';
import { frameRateOf, type ClipRecord, type Json, type NleDocument, type Obj } from '../document/document';
import { el } from '../dom';
import { effectText } from '../effects/effects-texts';
import { renderMotionMaster } from '../motion/motion-render';
import { refusalReason } from '../refusal';
import { templates, type Template } from '../motion/motion-panel';
import type { Invoke } from '../document/session';
import type { Language } from '../texts';

export interface MotionParamsContext {
  doc: NleDocument;
  clip: ClipRecord;
  invoke: Invoke;
  language: Language;
  projectPath: string;
  edit(apply: (doc: NleDocument) => NleDocument): void;
  tell(message: string, failed: boolean): void;
  admit(resource: { path: string; resourceUrl: string }): void;
}

type Declaration = Obj & { key: string; type: string };

// The motion record of the clip's asset, when its asset is a motion graphic.
export function clipMotion(doc: NleDocument, clip: ClipRecord): MotionSpec | null {
  const m = doc.assets[clip.assetId]?.motion as Obj | null | undefined;
  if (!m || typeof m !== 'object' || typeof m.templateId !== 'string') return null;
  const params = m.params && typeof m.params === 'object' && !Array.isArray(m.params) ? (m.params as Obj) : {};
  return { templateId: m.templateId, params, durationUs: Number(m.durationUs), width: Number(m.width), height: Number(m.height) };
}

// The value the template draws for a parameter: the clip's own, else the
// declaration's default in the render's language (its `locale`, else en).
export function motionValue(decl: Obj, params: Obj): Json {
  const key = String(decl.key);
  if (key in params) return params[key];
  const d = decl.default;
  if (typeof d !== 'object' || d === null || Array.isArray(d)) return d ?? null;
  const locale = typeof params.locale === 'string' ? params.locale : 'en';
  const found = d[locale] ?? d.en ?? d[Object.keys(d).sort()[0]];
  return typeof found === 'string' ? found : null;
}

// The refusal of a value by the declaration's constraints, as the render
// would refuse it; null when it is acceptable.
export function motionRefusal(decl: Obj, value: Json, language: Language): string | null {
  const c = (decl.constraints && typeof decl.constraints === 'object' && !Array.isArray(decl.constraints) ? decl.constraints : {}) as Obj;
  const name = labelOf(decl, language);
  const wrong = () => effectText('outOfRange', language, name);
  if (decl.type === 'text' || decl.type === 'multiline') {
    const s = String(value);
    const limit = Math.min(typeof c.maxLength === 'number' ? c.maxLength : 2000, 2000);
    if (s.length > limit || (c.required === true && s.trim() === '')) return wrong();
    if (decl.type === 'text' && /[\r\n]/.test(s)) return wrong();
    const lines = s.split('\n');
    if (typeof c.maxLines === 'number' && lines.length > c.maxLines) return wrong();
    if (typeof c.maxLineLength === 'number' && lines.some((l) => l.length > (c.maxLineLength as number))) return wrong();
  }
  if (decl.type === 'color' && !/^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(String(value))) return effectText('notColour', language, name);
  if (decl.type === 'number') {
    const n = Number(value);
    if (!Number.isFinite(n) || (typeof c.min === 'number' && n < c.min) || (typeof c.max === 'number' && n > c.max)) return wrong();
  }
  return null;
}

function labelOf(decl: Obj, language: Language): string {
  const l = decl.label;
  if (typeof l === 'string') return l;
  if (l && typeof l === 'object' && !Array.isArray(l)) return String(l[language] ?? l.en ?? decl.key);
  return String(decl.key);
}

export class MotionInspector {
  private list: Promise<Template[]> | null = null;
  // Per motion asset: the values committed since its master was last
  // replaced (shown and rendered from until then), the number of the
  // newest render asked for, and the text typed into a field but not yet
  // committed. A render that ends applies only when no newer one was
  // asked for since it started: typing is never wiped by an older master.
  private readonly wanted = new Map<string, Obj>();
  private readonly asked = new Map<string, number>();
  private readonly drafts = new Map<string, string>();
  private focused: string | null = null;

  render(parent: HTMLElement, ctx: MotionParamsContext): void {
    const stored = clipMotion(ctx.doc, ctx.clip);
    if (!stored) return;
    const motion: MotionSpec = { ...stored, params: { ...stored.params, ...this.wanted.get(ctx.clip.assetId) } };
    const section = el('section', 'nle-motion-params', parent);
    section.dataset.templateId = motion.templateId;
    el('h3', '', section, effectText('motionParams', ctx.language));
    const form = el('div', 'nle-fields', section);
    this.list ??= ctx.invoke('nle_motion_list_templates', {}).then(templates, () => []);
    void this.list.then((found) => {
      const template = found.find((t) => t.id === motion.templateId);
      for (const decl of template?.params ?? [])
        if (typeof decl.key === 'string' && typeof decl.type === 'string') this.field(form, ctx, motion, decl as Declaration);
    });
  }

  private field(form: HTMLElement, ctx: MotionParamsContext, motion: MotionSpec, decl: Declaration): void {
    // Image parameters are listed with their picker at the top of the inspector.
    if (decl.type === 'image') return;
    const row = el('label', `nle-field nle-param nle-motion-param nle-param-${decl.type}`, form);
    row.dataset.param = decl.key;
    el('span', '', row, labelOf(decl, ctx.language));
    const value = motionValue(decl, motion.params);
    const focusKey = `motion:${decl.key}`;
    const draftKey = `${ctx.clip.assetId}:${decl.key}`;
    const commit = (v: Json) => {
      this.drafts.delete(draftKey);
      void this.commit(ctx, motion, decl, v);
    };
    let control: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;
    if (decl.type === 'multiline') {
      control = el('textarea', 'nle-cue-text', row);
      control.rows = 3;
      control.value = String(value ?? '');
      control.addEventListener('change', () => commit(control.value));
    } else if (decl.type === 'enum') {
      control = el('select', '', row);
      const options = ((decl.constraints as Obj | undefined)?.options ?? []) as Obj[];
      for (const o of Array.isArray(options) ? options : [])
        if (typeof o?.value === 'string') el('option', '', control, labelOf({ key: o.value, label: o.label ?? o.value }, ctx.language)).value = o.value;
      control.value = String(value ?? '');
      control.addEventListener('change', () => commit(control.value));
    } else {
      const input = el('input', '', row);
      control = input;
      this.input(input, decl, value, commit);
    }
    control.dataset.focusKey = focusKey;
    if (decl.type === 'text' || decl.type === 'multiline') {
      row.classList.add('nle-param-wide');
      this.keepDraft(control as HTMLInputElement | HTMLTextAreaElement, draftKey, commit);
    }
  }

  // Text typed and not yet committed outlives the inspector being drawn
  // anew (a master that arrives redraws it), and the field keeps the keyboard.
  // The new field is given the text by assignment, after which leaving it
  // fires no change: leaving a field that holds a draft commits the draft.
  private keepDraft(control: HTMLInputElement | HTMLTextAreaElement, draftKey: string, commit: (v: Json) => void): void {
    const draft = this.drafts.get(draftKey);
    if (draft !== undefined) control.value = draft;
    control.addEventListener('input', () => this.drafts.set(draftKey, control.value));
    control.addEventListener('focus', () => (this.focused = draftKey));
    control.addEventListener('blur', () => {
      // A field taken off the page as the inspector is drawn anew hands its draft to its successor.
      if (control.isConnected === false) return;
      if (this.focused === draftKey) this.focused = null;
      if (this.drafts.get(draftKey) === control.value) commit(control.value);
    });
    // Enter in a one-line field is its end, as Tab is.
    if (control.tagName.toUpperCase() === 'INPUT')
      control.addEventListener('keydown', (e) => {
        if ((e as KeyboardEvent).key === 'Enter' && this.drafts.get(draftKey) === control.value) commit(control.value);
      });
    if (this.focused === draftKey) {
      control.focus();
      control.setSelectionRange?.(control.value.length, control.value.length);
    }
  }

  private input(input: HTMLInputElement, decl: Declaration, value: Json, commit: (v: Json) => void): void {
    if (decl.type === 'boolean') {
      input.type = 'checkbox';
      input.checked = value === true;
      input.addEventListener('change', () => commit(input.checked));
    } else if (decl.type === 'color') {
      input.type = 'color';
      const colour = typeof value === 'string' ? value : '#000000';
      input.value = colour.slice(0, 7).toLowerCase();
      // A picker gives no alpha: the one the value had is kept.
      input.addEventListener('change', () => commit(input.value + (colour.length === 9 ? colour.slice(7) : '')));
    } else if (decl.type === 'number') {
      input.type = 'number';
      const c = (decl.constraints ?? {}) as Obj;
      if (typeof c.min === 'number') input.min = String(c.min);
      if (typeof c.max === 'number') input.max = String(c.max);
      input.step = 'any';
      input.value = String(value ?? '');
      input.addEventListener('change', () => commit(Number(input.value)));
    } else {
      input.type = 'text';
      input.value = String(value ?? '');
      input.addEventListener('change', () => commit(input.value));
    }
  }

  private async commit(ctx: MotionParamsContext, motion: MotionSpec, decl: Declaration, value: Json): Promise<void> {
    const refused = motionRefusal(decl, value, ctx.language);
    if (refused) return ctx.tell(refused, true);
    const assetId = ctx.clip.assetId;
    // The values of every commit since the master was replaced, this one with them.
    const params = { ...motion.params, ...this.wanted.get(assetId) };
    if (motionValue(decl, params) === value) return;
    const wanted = { ...this.wanted.get(assetId), [decl.key]: value };
    this.wanted.set(assetId, wanted);
    const ask = (this.asked.get(assetId) ?? 0) + 1;
    this.asked.set(assetId, ask);
    const revision = ctx.doc.assets[assetId]?.revision;
    const next: MotionSpec = { ...motion, params: { ...params, [decl.key]: value } };
    ctx.tell(effectText('motionRendering', ctx.language), false);
    const newest = () => this.asked.get(assetId) === ask;
    try {
      const { render, resource } = await renderMotionMaster(ctx.invoke, {
        projectPath: ctx.projectPath, assetId, templateId: next.templateId, params: next.params, width: next.width,
        height: next.height, fps: frameRateOf(ctx.doc), durationUs: next.durationUs,
        ...(typeof revision === 'number' ? { baseAssetRevision: revision } : {}),
      });
      // A newer value was committed meanwhile: its own render replaces the master.
      if (!newest()) return;
      this.wanted.delete(assetId);
      if (resource) ctx.admit(resource);
      ctx.edit((d) => withMotionAsset(d, assetId, next, render));
      ctx.tell('', false);
    } catch (error) {
      if (!newest()) return;
      // The values stay in their fields, to be committed again.
      this.wanted.delete(assetId);
      ctx.tell(effectText('motionFailed', ctx.language, refusalReason(error, ctx.language)), true);
    }
  }
}
