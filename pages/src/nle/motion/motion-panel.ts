// The track list's motion templates: the program's template list, and a
// button that renders the chosen one at the sequence's size and places it
// on a new track at the playhead, in one edit (the render is a job of the
// program; the page waits for its master file).
import { withMotionAsset, type MotionSpec } from '../agent/agent';
import { activeSequence, frameRateOf, overlayAsset, randomId, type Json, type NleDocument, type Obj } from '../document/document';
import { button, el } from '../dom';
import { effectText } from '../effects/effects-texts';
import { frameStartUs } from '../media/media-place';
import { renderMotionMaster } from './motion-render';
import './motion-panel.css';
import { refusalReason } from '../refusal';
import type { Invoke } from '../document/session';
import type { Language } from '../texts';

import { learnTemplateNames } from '../document/shown-names';

export interface MotionContext {
  doc: NleDocument;
  invoke: Invoke;
  language: Language;
  projectPath: string;
  playhead(): number;
  edit(apply: (doc: NleDocument) => NleDocument): void;
  tell(message: string, failed: boolean): void;
  // The window learns the address of a master it did not have.
  admit(resource: { path: string; resourceUrl: string }): void;
  // The templates' names were learnt: what shows them is drawn again.
  renamed?(): void;
}

export interface Template {
  id: string;
  name: Obj;
  defaultDurationMs: number;
  sizes: { width: number; height: number }[];
  // The manifest's parameter declarations, as written.
  params: Obj[];
}

// The size the template draws at: the sequence's own when offered, else the
// nearest in shape (the larger on a tie).
export function templateSize(t: Template, width: number, height: number): { width: number; height: number } | null {
  if (t.sizes.length === 0) return null;
  const aspect = (z: { width: number; height: number }) => Math.abs(Math.log(z.width / z.height / (width / height)));
  return (
    t.sizes.find((z) => z.width === width && z.height === height) ??
    [...t.sizes].sort((a, b) => aspect(a) - aspect(b) || b.width * b.height - a.width * a.height)[0]
  );
}

// The template's title in the interface's language, else in English, else its id.
export function templateTitle(t: Template, language: Language): string {
  const title = [t.name[language], t.name.en].find((v) => typeof v === 'string' && v.trim());
  return typeof title === 'string' ? title : t.id;
}

export function templates(reply: unknown): Template[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((t): t is Obj => !!t && typeof t === 'object' && typeof (t as Obj).id === 'string')
    .map((t) => ({
      id: String(t.id),
      name: (t.name && typeof t.name === 'object' ? t.name : {}) as Obj,
      defaultDurationMs: typeof t.defaultDurationMs === 'number' ? t.defaultDurationMs : 5000,
      sizes: (Array.isArray(t.sizes) ? (t.sizes as Obj[]) : [])
        .filter((z) => typeof z.width === 'number' && typeof z.height === 'number')
        .map((z) => ({ width: Number(z.width), height: Number(z.height) })),
      params: (Array.isArray(t.params) ? (t.params as Json[]) : []).filter((p): p is Obj => !!p && typeof p === 'object' && !Array.isArray(p)),
    }));
}

export class MotionPanel {
  private list: Promise<Template[]> | null = null;
  private chosen = '';
  private busy = false;

  render(parent: HTMLElement, ctx: MotionContext): void {
    const section = el('section', 'nle-motion', parent);
    section.id = 'nle-motion';
    el('h3', '', section, effectText('motionTemplates', ctx.language));
    const row = el('div', 'nle-effect-add', section);
    const select = el('select', '', row);
    select.setAttribute('aria-label', effectText('motionTemplates', ctx.language));
    select.dataset.focusKey = 'motion:template';
    const place = button('nle-small', effectText('placeMotion', ctx.language), row, () => void this.place(ctx, select.value));
    place.dataset.focusKey = 'motion:place';
    place.disabled = this.busy;
    this.list ??= ctx.invoke('nle_motion_list_templates', {}).then(templates, () => []);
    void this.list.then((found) => {
      if (learnTemplateNames(found.map((t) => t.name))) ctx.renamed?.();
      for (const t of found) el('option', '', select, templateTitle(t, ctx.language)).value = t.id;
      if (this.chosen) select.value = this.chosen;
      place.disabled = this.busy || found.length === 0;
    });
    select.addEventListener('change', () => (this.chosen = select.value));
  }

  private async place(ctx: MotionContext, templateId: string): Promise<void> {
    const template = (await this.list)?.find((t) => t.id === templateId);
    const seq = activeSequence(ctx.doc);
    const size = template ? templateSize(template, seq.width, seq.height) : null;
    if (!template || !size) return ctx.tell(effectText('motionFailed', ctx.language, templateId), true);
    const at = frameStartUs(ctx.doc, ctx.playhead());
    // The template's own texts (its defaults) in the interface's language,
    // kept with the clip so every later render and the export draw the same.
    // English is what a clip without a language draws, so an English
    // placement stays as it always was: the same params, the same render
    // hash, and the same document an assistant's motion.create makes.
    const params: Obj = ctx.language === 'en' ? {} : { locale: ctx.language };
    const motion: MotionSpec = { templateId, params, durationUs: template.defaultDurationMs * 1000, ...size };
    const assetId = randomId('motion', Math.random);
    this.busy = true;
    ctx.tell(effectText('motionRendering', ctx.language), false);
    try {
      const { render, resource } = await renderMotionMaster(ctx.invoke, {
        projectPath: ctx.projectPath, assetId, templateId, params: motion.params, width: size.width, height: size.height,
        fps: frameRateOf(ctx.doc), durationUs: motion.durationUs,
      }, (done) => ctx.tell(effectText('motionRenderingAt', ctx.language, String(Math.round(done * 100))), false));
      if (resource) ctx.admit(resource);
      ctx.edit((d) => overlayAsset(withMotionAsset(d, assetId, motion, render, templateTitle(template, ctx.language)), assetId, at));
      ctx.tell('', false);
    } catch (error) {
      ctx.tell(effectText('motionFailed', ctx.language, refusalReason(error, ctx.language)), true);
    } finally {
      this.busy = false;
    }
  }
}
