// A motion template placed from the track list draws its own texts in the
// interface's language: the render is asked for with that language, the
// clip keeps it for every later render (and so the export), and the
// inspector shows the text the picture draws. A clip placed before, with no
// language of its own, keeps drawing (and showing) English.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { blankDocument, type NleDocument, type Obj } from '../src/nle/document/document';
import { MotionPanel } from '../src/nle/motion/motion-panel';
import { MotionInspector } from '../src/nle/inspector/inspector-motion';
import type { Language } from '../src/nle/texts';
import { FakeElement, installFakeDocument } from './nle-fake-dom';
import { fakeInvoke } from './fake-invoke';
import { probe, seeded } from './nle-fixtures';

let restore: () => void;
beforeAll(() => (restore = installFakeDocument()));
afterAll(() => restore());

const manifest = (id: string) => JSON.parse(readFileSync(new URL(`../../resources/motion-templates/${id}/manifest.json`, import.meta.url), 'utf8'));
const tick = () => new Promise((r) => setTimeout(r, 0));

// The panel over a blank 1920x1080 document with the shipped templates
// listed; every render asked for is kept and ends at once.
function panel(language: Language) {
  const holder = { doc: blankDocument('T', seeded(5), new Date(0)) as NleDocument };
  const asked: Obj[] = [];
  const listed = ['title-card', 'lower-third', 'call-to-action'].map(manifest);
  const invoke = fakeInvoke((command, args) => {
    if (command === 'nle_motion_list_templates') return Promise.resolve(listed);
    if (command !== 'nle_motion_render') return Promise.reject(new Error(`unexpected ${command}`));
    const request = (args as { request: Obj }).request;
    asked.push(request);
    const path = `/p.vexlo/media/owned/m${asked.length}.mov`;
    return Promise.resolve({ jobId: `j${asked.length}`, phase: 'completed', resourceUrl: `vexlo-media://${asked.length}`, motion: { renderHash: `h${asked.length}`, probe: probe({ path }) } });
  });
  const parent = new FakeElement('div');
  const ctx = {
    get doc() { return holder.doc; },
    invoke, language, projectPath: '/p.vexlo', playhead: () => 0,
    edit: (apply: (d: NleDocument) => NleDocument) => (holder.doc = apply(holder.doc)),
    tell: () => undefined, admit: () => undefined,
  };
  new MotionPanel().render(parent as unknown as HTMLElement, ctx);
  const place = async (templateId: string) => {
    await tick();
    const select = parent.find((e) => e.tagName === 'select')!;
    select.value = templateId;
    select.fire('change');
    parent.find((e) => e.dataset.focusKey === 'motion:place')!.fire('click');
    for (let i = 0; i < 5; i++) await tick();
  };
  // The inspector's text for a parameter of the clip placed last.
  const shown = async (key: string) => {
    const clip = Object.values(holder.doc.tracks).flatMap((t) => t.clips).at(-1)!;
    const form = new FakeElement('div');
    new MotionInspector().render(form as unknown as HTMLElement, { doc: holder.doc, clip, invoke, language, projectPath: '/p.vexlo', edit: () => undefined, tell: () => undefined, admit: () => undefined });
    await tick();
    return form.find((e) => e.dataset.focusKey === `motion:${key}`)?.value;
  };
  return { holder, asked, place, shown };
}

describe('a motion template placed in the interface language', () => {
  it('renders, keeps and shows its own texts in that language', async () => {
    const cases: [Language, string, string, string][] = [
      ['ru', 'title-card', 'title', 'Глава первая'],
      ['uk', 'title-card', 'title', 'Розділ перший'],
      ['en', 'title-card', 'title', 'Chapter one'],
      ['ru', 'lower-third', 'name', 'Анна Петрова'],
      ['uk', 'lower-third', 'role', 'Ведуча'],
      ['ru', 'call-to-action', 'label', 'Подписаться'],
      ['uk', 'call-to-action', 'label', 'Підписатися'],
    ];
    for (const [language, templateId, key, text] of cases) {
      const p = panel(language);
      await p.place(templateId);
      const kept = language === 'en' ? {} : { locale: language };
      expect([templateId, p.asked.map((r) => r.params)]).toEqual([templateId, [kept]]);
      const motion = Object.values(p.holder.doc.assets)[0].motion as Obj;
      expect([templateId, motion.params]).toEqual([templateId, kept]);
      expect([language, templateId, await p.shown(key)]).toEqual([language, templateId, text]);
    }
  });

  it('keeps a clip placed with no language in English, also in the Russian inspector', async () => {
    const p = panel('ru');
    await p.place('title-card');
    const asset = Object.values(p.holder.doc.assets)[0];
    (asset.motion as Obj).params = {};
    expect(await p.shown('title')).toBe('Chapter one');
  });
});
