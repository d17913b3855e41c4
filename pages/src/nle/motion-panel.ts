// The track list's motion templates: the program's template list, and a
// button that renders the chosen one at the sequence's size and places it
// on a new track at the playhead, in one edit (the render is a job of the
// program; the page waits for its master file).
import { withMotionAsset, type MotionRender, type MotionSpec } from './agent';
import { activeSequence, frameRateOf, overlayAsset, randomId, type NleDocument, type Obj, type Probe } from './document';
import { button, el } from './dom';
import { effectText } from './effects-texts';
import type { Invoke } from './session';
import type { Language } from './texts';

export interface MotionContext {
  doc: NleDocument;
  invoke: Invoke;
  language: Language;
  projectPath: string;
  playhead(): number;
  edit(apply: (doc: NleDocument) => NleDocument): void;
  tell(message: string, failed: boolean): void;
  // The rendered master's address, so the bin and the preview can play it.
  admitted(path: string, resourceUrl: string): void;
}

interface Template {
  id: string;
  name: Obj;
  defaultDurationMs: number;
  sizes: { width: number; height: number }[];
}

const FINISHED = new Set(['completed', 'failed', 'cancelled']);
const POLL_MS = 250;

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

function templates(reply: unknown): Template[] {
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
    }));
}

// Renders a template into the package (a job of the program) and waits for
// its master file, with the address the page plays it from.
export async function renderMotionJob(invoke: Invoke, request: Record<string, unknown>): Promise<MotionRender & { resourceUrl: string | null }> {
  let job = (await invoke('nle_motion_render', { request })) as Obj;
  while (!FINISHED.has(String(job.phase))) {
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    job = (await invoke('nle_get_job', { jobId: job.jobId })) as Obj;
  }
  const made = job.motion as { renderHash: string; probe: Probe } | null | undefined;
  if (job.phase !== 'completed' || !made) throw new Error(String(job.error ?? job.phase));
  const resourceUrl = typeof job.resourceUrl === 'string' ? job.resourceUrl : null;
  return { jobId: String(job.jobId), renderHash: made.renderHash, probe: made.probe, resourceUrl };
}

export class MotionPanel {
  private list: Promise<Template[]> | null = null;
  private chosen = '';
  private busy = false;
  private readonly stills = new Map<string, Promise<string | null>>();

  render(parent: HTMLElement, ctx: MotionContext): void {
    const section = el('section', 'nle-motion', parent);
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
      for (const t of found) {
        const name = t.name[ctx.language] ?? t.name.en ?? t.id;
        el('option', '', select, String(name)).value = t.id;
      }
      if (this.chosen) select.value = this.chosen;
      place.disabled = this.busy || found.length === 0;
    });
    const look = el('img', 'nle-motion-look', section);
    look.hidden = true;
    // On black, as over the preview: many templates draw white.
    look.style.cssText = 'max-width:100%;max-height:240px;object-fit:contain;margin-top:8px;border-radius:4px;background:#000';
    const show = () => void this.list?.then((found) => this.look(ctx, look, found.find((t) => t.id === select.value)));
    void this.list.then(show);
    select.addEventListener('change', () => {
      this.chosen = select.value;
      show();
    });
  }

  // A still of the chosen template, drawn by the program halfway through
  // its default length at the size it will be placed at; asked once per
  // template, as the panel is drawn again after every edit.
  private async look(ctx: MotionContext, img: HTMLImageElement, template: Template | undefined): Promise<void> {
    const seq = activeSequence(ctx.doc);
    const size = template ? templateSize(template, seq.width, seq.height) : null;
    if (!template || !size) return;
    const asked = template.id;
    img.dataset.template = asked;
    const durationUs = template.defaultDurationMs * 1000;
    let still = this.stills.get(asked);
    if (!still) {
      still = ctx
        .invoke('nle_motion_render_frame', {
          request: { templateId: asked, params: {}, ...size, fps: frameRateOf(ctx.doc), durationUs, timeUs: durationUs / 2, maxWidth: 240 },
        })
        .then((frame) => (frame && typeof (frame as Obj).pngBase64 === 'string' ? String((frame as Obj).pngBase64) : null))
        // A template the program cannot draw now still places; only its still is missing.
        .catch(() => null);
      this.stills.set(asked, still);
    }
    const png = await still;
    if (img.dataset.template !== asked) return;
    if (png === null) {
      this.stills.delete(asked);
      img.hidden = true;
      return;
    }
    img.src = `data:image/png;base64,${png}`;
    img.alt = String(template.name[ctx.language] ?? template.name.en ?? template.id);
    img.hidden = false;
  }

  private async place(ctx: MotionContext, templateId: string): Promise<void> {
    const template = (await this.list)?.find((t) => t.id === templateId);
    const seq = activeSequence(ctx.doc);
    const size = template ? templateSize(template, seq.width, seq.height) : null;
    if (!template || !size) return ctx.tell(effectText('motionFailed', ctx.language, templateId), true);
    const at = ctx.playhead();
    const motion: MotionSpec = { templateId, params: {}, durationUs: template.defaultDurationMs * 1000, ...size };
    const assetId = randomId('motion', Math.random);
    this.busy = true;
    ctx.tell(effectText('motionRendering', ctx.language), false);
    try {
      const render = await renderMotionJob(ctx.invoke, {
        projectPath: ctx.projectPath, assetId, templateId, params: motion.params, width: size.width, height: size.height,
        fps: frameRateOf(ctx.doc), durationUs: motion.durationUs,
      });
      if (render.resourceUrl) ctx.admitted(render.probe.path, render.resourceUrl);
      ctx.edit((d) => overlayAsset(withMotionAsset(d, assetId, motion, render), assetId, at));
      ctx.tell('', false);
    } catch (error) {
      ctx.tell(effectText('motionFailed', ctx.language, error instanceof Error ? error.message : String(error)), true);
    } finally {
      this.busy = false;
    }
  }
}
