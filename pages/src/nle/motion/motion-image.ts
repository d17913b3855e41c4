// A placed motion graphic's image parameters in the inspector: each shows
// the file it holds and a "Choose image…" button. The file comes through
// the program's own picker, which checks it against the parameter's image
// types; the graphic is then rendered again with it and replaces its asset
// in one edit.
import { withMotionAsset, type MotionSpec } from '../agent/agent';
import { frameRateOf, type Obj } from '../document/document';
import { button, el } from '../dom';
import type { MotionParamsContext } from '../inspector/inspector-motion';
import { renderMotionMaster, type MotionRequest } from './motion-render';
import type { Language } from '../texts';
import { refusalReason } from '../refusal';

// What the template's other parameters get, but naming the asset.
export type MotionImageContext = Omit<MotionParamsContext, 'clip'> & { assetId: string };

interface ImageParam {
  key: string;
  label: Obj;
  accept: string[] | null;
}

type Entry = Record<Language, string>;
const TEXTS = {
  chooseImage: { ru: 'Выбрать изображение…', uk: 'Вибрати зображення…', en: 'Choose image…' },
  noImage: { ru: 'не выбрано', uk: 'не вибрано', en: 'none' },
  rendering: { ru: 'Шаблон отрисовывается с изображением…', uk: 'Шаблон малюється із зображенням…', en: 'Rendering the template with the image…' },
  refused: { ru: 'Изображение не принято: {n}', uk: 'Зображення не прийнято: {n}', en: 'The image was not taken: {n}' },
} satisfies Record<string, Entry>;

export function motionImageText(key: keyof typeof TEXTS, language: Language, n = ''): string {
  return TEXTS[key][language].replace('{n}', n);
}

let templates: Promise<Map<string, ImageParam[]>> | null = null;

// The image parameters of every template the program offers, asked once.
export function imageParamsOf(reply: unknown): Map<string, ImageParam[]> {
  const found = new Map<string, ImageParam[]>();
  for (const t of Array.isArray(reply) ? (reply as Obj[]) : []) {
    if (!t || typeof t.id !== 'string' || !Array.isArray(t.params)) continue;
    const images = (t.params as Obj[])
      .filter((p) => p && p.type === 'image' && typeof p.key === 'string')
      .map((p) => {
        const accept = (p.constraints as Obj | undefined)?.accept;
        return {
          key: String(p.key),
          label: (p.label && typeof p.label === 'object' ? p.label : {}) as Obj,
          accept: Array.isArray(accept) ? accept.filter((a): a is string => typeof a === 'string') : null,
        };
      });
    if (images.length > 0) found.set(t.id, images);
  }
  return found;
}

function motionSpec(asset: Obj): MotionSpec | null {
  const m = asset.motion as Obj | null | undefined;
  if (!m || typeof m.templateId !== 'string') return null;
  return {
    templateId: m.templateId, params: (m.params ?? {}) as Obj, durationUs: Number(m.durationUs), width: Number(m.width), height: Number(m.height),
  };
}

const fileName = (path: string) => path.split('/').pop() || path;

export function renderMotionImages(parent: HTMLElement, ctx: MotionImageContext): void {
  const asset = ctx.doc.assets[ctx.assetId] as Obj | undefined;
  const motion = asset ? motionSpec(asset) : null;
  if (!motion) return;
  templates ??= ctx.invoke('nle_motion_list_templates', {}).then(imageParamsOf, () => new Map());
  const form = el('div', 'nle-fields nle-motion-images', parent);
  void templates.then((all) => {
    for (const param of all.get(motion.templateId) ?? []) {
      const row = el('div', 'nle-field', form);
      const label = String(param.label[ctx.language] ?? param.label.en ?? param.key);
      const value = motion.params[param.key];
      el('span', '', row, `${label}: ${typeof value === 'string' && value ? fileName(value) : motionImageText('noImage', ctx.language)}`);
      const choose = button('nle-small', motionImageText('chooseImage', ctx.language), row, () => void pick(ctx, motion, param, choose));
      choose.dataset.focusKey = `motion:image:${param.key}`;
      choose.dataset.motionImage = param.key;
    }
  });
}

async function pick(ctx: MotionImageContext, motion: MotionSpec, param: ImageParam, control: HTMLButtonElement): Promise<void> {
  control.disabled = true;
  try {
    const path = await ctx.invoke('nle_motion_choose_image', param.accept ? { accept: param.accept } : {});
    if (typeof path !== 'string') return;
    ctx.tell(motionImageText('rendering', ctx.language), false);
    const next: MotionSpec = { ...motion, params: { ...motion.params, [param.key]: path } };
    const base = ctx.doc.assets[ctx.assetId]?.revision;
    const request: MotionRequest = {
      projectPath: ctx.projectPath, assetId: ctx.assetId, templateId: next.templateId, params: next.params,
      width: next.width, height: next.height, fps: frameRateOf(ctx.doc), durationUs: next.durationUs,
    };
    if (typeof base === 'number') request.baseAssetRevision = base;
    const { render, resource } = await renderMotionMaster(ctx.invoke, request);
    if (resource) ctx.admit(resource);
    ctx.edit((d) => withMotionAsset(d, ctx.assetId, next, render));
    ctx.tell('', false);
  } catch (error) {
    ctx.tell(motionImageText('refused', ctx.language, refusalReason(error, ctx.language)), true);
  } finally {
    control.disabled = false;
  }
}
