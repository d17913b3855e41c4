// An open editor follows a change of the interface language at once: the
// mark standing over the preview's picture is said in the new language by
// the change itself, not by a later paint (the paint of a picture already
// on screen leaves the mark as it stands).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Workspace } from '../src/nle/workspace/workspace';
import * as preview from '../src/nle/workspace/workspace-preview';
import * as stage from '../src/nle/preview/preview-stage';
import { SaidWords } from '../src/nle/said-words';
import type { Language } from '../src/nle/texts';
import type { WorkspaceHost } from '../src/nle/workspace/workspace-host';
import { markOf, previewHost } from './preview-host';

// The editor as the language change reaches it: the preview's host with
// the parts the change says again, none of them open.
function editor() {
  const h = previewHost({}, { exactShown: '', exactWanted: '' });
  const rendered: Language[] = [];
  return Object.assign(h, {
    appFonts: { language: 'en' },
    soundLibrary: null,
    captionModels: null,
    tracking: null,
    words: new SaidWords(),
    root: { nodeType: 1, childNodes: [], hasAttribute: () => false, getAttribute: () => null },
    statusKey: null,
    exportDialog: { reword: () => undefined },
    rendered,
    render: () => rendered.push(h.language as Language),
  });
}
type Editor = ReturnType<typeof editor>;
const speak = (h: Editor, language: Language) => Workspace.prototype.speak.call(h as unknown as Workspace, language);

describe('the preview mark after a change of the interface language', () => {
  beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  const cases: { shown: string; mark: (h: Editor) => void; to: Language; said: string | null }[] = [
    { shown: 'the drawing mark', mark: (h) => stage.markDrawing.call(h as unknown as WorkspaceHost), to: 'ru', said: 'Кадр отрисовывается…' },
    { shown: 'the drawing mark', mark: (h) => stage.markDrawing.call(h as unknown as WorkspaceHost), to: 'uk', said: 'Кадр відмальовується…' },
    {
      shown: 'a played frame not drawn in time',
      mark: (h) => preview.markSimplified.call(h as unknown as WorkspaceHost, ''),
      to: 'ru',
      said: 'Упрощённый просмотр: точный кадр не успел отрисоваться, на паузе он появится.',
    },
    {
      shown: 'a missing source',
      mark: (h) => preview.markSimplified.call(h as unknown as WorkspaceHost, 'NLE_PREVIEW_SOURCE_MISSING'),
      to: 'ru',
      said: 'Файл клипа не найден: верните его на место или укажите заново.',
    },
    {
      shown: 'a frame the program could not draw',
      mark: (h) => preview.markSimplified.call(h as unknown as WorkspaceHost, 'NLE_PREVIEW_FAILED'),
      to: 'uk',
      said: 'Цей кадр не вдалося відмалювати: перевірте файли проєкту й спробуйте ще раз.',
    },
    { shown: 'no mark', mark: () => undefined, to: 'ru', said: null },
  ];
  for (const c of cases) {
    it(`says ${c.shown} in ${c.to} at once`, () => {
      const h = editor();
      c.mark(h);
      speak(h, c.to);
      expect([markOf(h), h.language]).toEqual([c.said, c.to]);
    });
  }

  it('says the mark again at each change, back to the first language too', () => {
    const h = editor();
    stage.markDrawing.call(h as unknown as WorkspaceHost);
    const said: (string | null)[] = [];
    for (const to of ['ru', 'en'] as const) {
      speak(h, to);
      said.push(markOf(h));
    }
    expect([said, h.rendered]).toEqual([['Кадр отрисовывается…', 'Drawing the frame…'], ['ru', 'en']]);
  });
});
