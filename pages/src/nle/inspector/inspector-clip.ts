// The inspector's clip settings beyond placement: speed, pan, blend mode,
// the transitions at the clip's edges and to the next clip, and a sound
// clip's fades. Each committed value is one edit of the session.
import { setClipFields, type ClipRecord, type NleDocument, type Obj } from '../document/document';
import type { ClipFields } from './clip-fields';
import { el } from '../dom';
import { BLEND_MODES } from '../effects/effects-catalogue';
import { effectText, nameText, type EffectTextKey } from '../effects/effects-texts';
import { nextClip, retimeClip, setTransition, setTransitionBetween, transitionRecord, TRANSITION_KINDS, type Edge } from '../timeline/transitions';
import type { Language } from '../texts';

export interface ClipContext {
  doc: NleDocument;
  clip: ClipRecord;
  has: ClipFields;
  sound: boolean;
  language: Language;
  edit(apply: (doc: NleDocument) => NleDocument, refusal?: string): Promise<void> | void;
}

const SECONDS = 1_000_000;

function numberField(
  form: HTMLElement, label: string, value: number, step: number, min: number, max: number, key: string,
  commit: (v: number) => Promise<boolean>,
): void {
  const row = el('label', 'nle-field', form);
  el('span', '', row, label);
  const input = el('input', '', row);
  input.type = 'number';
  input.step = String(step);
  input.min = String(min);
  input.max = String(max);
  input.value = String(Math.round(value * 1000) / 1000);
  input.dataset.focusKey = key;
  input.addEventListener('change', () => {
    const v = Number(input.value);
    const shown = String(Math.round(value * 1000) / 1000);
    if (input.value.trim() === '' || !Number.isFinite(v) || v < min || v > max) input.value = shown;
    // A refused edit leaves the document as it was, and so the field.
    else void commit(v).then((changed) => {
      if (!changed) input.value = shown;
    });
  });
}

function choiceField(form: HTMLElement, label: string, value: string, choices: readonly string[], language: Language, key: string, commit: (v: string) => void): void {
  const row = el('label', 'nle-field', form);
  el('span', '', row, label);
  const select = el('select', '', row);
  select.dataset.focusKey = key;
  for (const c of choices) el('option', '', select, c === '' ? nameText('none', language) : nameText(c, language)).value = c;
  select.value = value;
  select.addEventListener('change', () => commit(select.value));
}

function transitionOf(clip: ClipRecord, edge: Edge): Obj | null {
  const v = clip[edge];
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : null;
}

// The edit, resolving to whether its rule took it: a step that gives the
// same document back was refused.
function taken(ctx: ClipContext, apply: (doc: NleDocument) => NleDocument, refusal?: string): Promise<boolean> {
  let refused = false;
  const done = ctx.edit((d) => {
    const next = apply(d);
    refused = next === d;
    return next;
  }, refusal);
  return Promise.resolve(done).then(() => !refused);
}

export function renderClipSettings(parent: HTMLElement, ctx: ClipContext): void {
  const t = (key: EffectTextKey) => effectText(key, ctx.language);
  const { clip } = ctx;
  const id = clip.id;
  const form = el('div', 'nle-fields nle-clip-settings', parent);
  if (ctx.has.speed)
    numberField(form, t('speed'), clip.speed, 0.25, 0.05, 16, 'clip:speed', (v) => taken(ctx, (d) => retimeClip(d, id, v), t('speedRefused')));
  const audio = (clip.audio ?? {}) as Obj;
  if (ctx.has.sound)
    numberField(form, t('pan'), typeof audio.pan === 'number' ? audio.pan : 0, 0.1, -1, 1, 'clip:pan', (v) =>
      taken(ctx, (d) => setClipFields(d, id, { audio: { pan: v } })),
    );
  if (ctx.sound) {
    for (const [edge, key] of [['transitionIn', 'fadeIn'], ['transitionOut', 'fadeOut']] as const) {
      const tr = transitionOf(clip, edge);
      const seconds = tr && tr.kind === 'audio-crossfade' ? Number(tr.durationUs) / SECONDS : 0;
      numberField(form, t(key), seconds, 0.1, 0, clip.durationUs / SECONDS, `clip:${key}`, (v) =>
        taken(ctx, (d) => setTransition(d, id, edge, v > 0 ? transitionRecord('audio-crossfade', v * SECONDS) : null), t('transitionTooLong')),
      );
    }
    return;
  }
  const mode = typeof clip.blendMode === 'string' && BLEND_MODES.includes(clip.blendMode as never) ? clip.blendMode : 'normal';
  choiceField(form, t('blendMode'), mode, BLEND_MODES, ctx.language, 'clip:blend', (v) => ctx.edit((d) => setClipFields(d, id, { blendMode: v })));
  for (const edge of ['transitionIn', 'transitionOut'] as const) transitionFields(form, ctx, edge);
  const after = nextClip(ctx.doc, id);
  if (after) {
    const out = transitionOf(clip, 'transitionOut');
    const kind = out && out.kind === transitionOf(after, 'transitionIn')?.kind ? String(out.kind) : '';
    const seconds = kind ? Number(out!.durationUs) / SECONDS : 0.5;
    choiceField(form, t('transitionNext'), kind, ['', 'cross-dissolve', 'fade-color'], ctx.language, 'clip:next', (v) =>
      ctx.edit((d) => setTransitionBetween(d, id, v || null, seconds * SECONDS), t('transitionTooLong')),
    );
  }
}

function transitionFields(form: HTMLElement, ctx: ClipContext, edge: Edge): void {
  const t = (key: EffectTextKey) => effectText(key, ctx.language);
  const id = ctx.clip.id;
  const tr = transitionOf(ctx.clip, edge);
  const kind = tr && typeof tr.kind === 'string' ? tr.kind : '';
  const seconds = tr ? Number(tr.durationUs) / SECONDS : 0.5;
  const color = tr && typeof tr.color === 'string' ? tr.color : '#000000';
  const set = (k: string, s: number, c: string) =>
    taken(ctx, (d) => setTransition(d, id, edge, k ? transitionRecord(k, s * SECONDS, c) : null), t('transitionTooLong'));
  choiceField(form, t(edge), kind, ['', ...TRANSITION_KINDS.filter((k) => k !== 'audio-crossfade')], ctx.language, `clip:${edge}`, (v) =>
    set(v, seconds, color),
  );
  if (!kind) return;
  numberField(form, t('transitionSeconds'), seconds, 0.1, 0.01, ctx.clip.durationUs / SECONDS, `clip:${edge}:seconds`, (v) => set(kind, v, color));
  if (kind !== 'fade-color') return;
  const row = el('label', 'nle-field', form);
  el('span', '', row, t('transitionColour'));
  const picker = el('input', '', row);
  picker.type = 'color';
  picker.value = /^#[0-9a-fA-F]{6}$/.test(color) ? color.toLowerCase() : '#000000';
  picker.dataset.focusKey = `clip:${edge}:colour`;
  picker.addEventListener('change', () => set(kind, seconds, picker.value));
}
