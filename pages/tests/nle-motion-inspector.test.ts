// A placed motion template's texts edited while its master renders, as a
// person does it: a title committed, and the subtitle typed (or committed
// too) before the program's render of the title has ended. The renders
// end when the case says so; the inspector is drawn anew after each edit,
// as the workspace draws it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { addAsset, appendAsset, blankDocument, type NleDocument, type Obj } from '../src/nle/document/document';
import { withMotionAsset } from '../src/nle/agent/agent';
import { MotionInspector } from '../src/nle/inspector/inspector-motion';
import { FakeElement, installFakeDocument } from './nle-fake-dom';
import { fakeInvoke } from './fake-invoke';
import { probe, seeded } from './nle-fixtures';

let restore: () => void;
beforeAll(() => (restore = installFakeDocument()));
afterAll(() => restore());

const TEMPLATE = {
  id: 'lower-third',
  params: [
    { key: 'title', type: 'text', default: { en: 'Title' } },
    { key: 'subtitle', type: 'text', default: { en: 'Subtitle' } },
  ],
};
const tick = () => new Promise((r) => setTimeout(r, 0));

function motionDoc(): NleDocument {
  const random = seeded(3);
  const added = addAsset(blankDocument('T', random, new Date(0)), probe({ path: '/p.vexlo/media/owned/m0.mov', audioChannels: 0 }), random);
  const doc = appendAsset(added.doc, added.assetId, random);
  const motion = { templateId: 'lower-third', params: {}, durationUs: 10_000_000, width: 1920, height: 1080 };
  return withMotionAsset(doc, added.assetId, motion, { jobId: 'j0', renderHash: 'h0', probe: probe({ path: '/p.vexlo/media/owned/m0.mov' }) });
}

// The inspector over a held document, the renders asked for (each ended by
// the case) and what the person was told.
function editor() {
  const holder = { doc: motionDoc() };
  const renders: { params: Obj; end: () => void }[] = [];
  const told: string[] = [];
  const inspector = new MotionInspector();
  let parent = new FakeElement('div');
  const invoke = fakeInvoke((command, args) => {
    if (command === 'nle_motion_list_templates') return Promise.resolve([TEMPLATE]);
    if (command !== 'nle_motion_render') return Promise.reject(new Error(`unexpected ${command}`));
    const request = (args as { request: Obj }).request;
    const n = renders.length + 1;
    return new Promise((resolve) => {
      const path = `/p.vexlo/media/owned/m${n}.mov`;
      renders.push({
        params: request.params as Obj,
        end: () => resolve({ jobId: `j${n}`, phase: 'completed', resourceUrl: `vexlo-media://${n}`, motion: { renderHash: `h${n}`, probe: probe({ path }) } }),
      });
    });
  });
  const draw = () => {
    parent = new FakeElement('div');
    const clip = Object.values(holder.doc.tracks).flatMap((t) => t.clips)[0];
    inspector.render(parent as unknown as HTMLElement, {
      doc: holder.doc, clip, invoke, language: 'en', projectPath: '/p.vexlo',
      edit: (apply) => {
        holder.doc = apply(holder.doc);
        draw();
      },
      tell: (message) => told.push(message),
      admit: () => undefined,
    });
  };
  const field = (key: string) => parent.find((e) => e.dataset.focusKey === `motion:${key}`)!;
  const params = () => (Object.values(holder.doc.assets)[0].motion as Obj).params;
  return { holder, renders, told, draw, field, params };
}

describe('a motion template edited while it renders', () => {
  it('keeps a subtitle typed during the title\'s render and renders it when committed', async () => {
    const e = editor();
    e.draw();
    await tick();
    e.field('title').value = 'Hello';
    e.field('title').fire('change');
    await tick();
    expect(e.told.at(-1)).toBe('Rendering the template…');
    // Typed, not yet committed, while the render runs.
    e.field('subtitle').value = 'World';
    e.field('subtitle').fire('input');
    e.renders[0].end();
    await tick();
    await tick();
    expect(e.params()).toEqual({ title: 'Hello' });
    expect(e.field('subtitle').value).toBe('World');
    expect(e.field('title').value).toBe('Hello');
    e.field('subtitle').fire('change');
    await tick();
    expect(e.renders.map((r) => r.params)).toEqual([{ title: 'Hello' }, { title: 'Hello', subtitle: 'World' }]);
    e.renders[1].end();
    await tick();
    await tick();
    expect(e.params()).toEqual({ title: 'Hello', subtitle: 'World' });
  });

  // The field drawn anew when the title's master arrives holds the typed
  // text by assignment, after which leaving it fires no change of its own:
  // Tab (the field left) or Enter commits it all the same.
  it.each([['Tab', 'blur'], ['Enter', 'keydown']])(
    'commits a subtitle typed during the title\'s render when the redrawn field is left with %s', async (_key, event) => {
      const e = editor();
      e.draw();
      await tick();
      e.field('title').value = 'Hello';
      e.field('title').fire('change');
      await tick();
      e.field('subtitle').value = 'World';
      e.field('subtitle').fire('input');
      e.renders[0].end();
      await tick();
      await tick();
      expect(e.field('subtitle').value).toBe('World');
      e.field('subtitle').fire(event, { key: 'Enter' });
      await tick();
      expect(e.renders.map((r) => r.params)).toEqual([{ title: 'Hello' }, { title: 'Hello', subtitle: 'World' }]);
      e.renders[1].end();
      await tick();
      await tick();
      expect(e.params()).toEqual({ title: 'Hello', subtitle: 'World' });
    },
  );

  // Which render ends first, and what the document holds after each end.
  it('applies only the newest render, in either order of ending', async () => {
    const orders: [string, number[], Obj[]][] = [
      ['the older ends first', [0, 1], [{}, { title: 'Hello', subtitle: 'World' }]],
      ['the newer ends first', [1, 0], [{ title: 'Hello', subtitle: 'World' }, { title: 'Hello', subtitle: 'World' }]],
    ];
    for (const [name, order, after] of orders) {
      const e = editor();
      e.draw();
      await tick();
      e.field('title').value = 'Hello';
      e.field('title').fire('change');
      await tick();
      // Committed during the first render: a newer render starts at once.
      e.field('subtitle').value = 'World';
      e.field('subtitle').fire('change');
      await tick();
      expect([name, e.renders.map((r) => r.params)]).toEqual([name, [{ title: 'Hello' }, { title: 'Hello', subtitle: 'World' }]]);
      // Drawn anew meanwhile, the fields show what was committed.
      e.draw();
      await tick();
      expect([name, e.field('title').value, e.field('subtitle').value]).toEqual([name, 'Hello', 'World']);
      const seen: Obj[] = [];
      for (const i of order) {
        e.renders[i].end();
        await tick();
        await tick();
        seen.push(e.params() as Obj);
      }
      expect([name, seen]).toEqual([name, after]);
      expect([name, e.field('subtitle').value]).toEqual([name, 'World']);
    }
  });
});
