// A clip placed from a motion template is named in the language of the day
// it was placed; the editor shows it in the interface's language, by the
// names the template list gives.
import { readFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';

// The learnt names are the module's own, and files share modules here: this
// file starts from a module that has learnt none.
vi.resetModules();
const { learnTemplateNames, shownName } = await import('../src/nle/document/shown-names');
const { templates } = await import('../src/nle/motion/motion-panel');

const manifest = (id: string) => JSON.parse(readFileSync(new URL(`../../resources/motion-templates/${id}/manifest.json`, import.meta.url), 'utf8'));

describe('template names', () => {
  it('shows a placed template by its name in the interface language', () => {
    // Before the list is known a name stays as stored.
    expect(shownName('Title card', 'ru')).toBe('Title card');
    const listed = templates(['title-card', 'lower-third'].map((id) => ({ ...manifest(id), sizes: [] })));
    expect(learnTemplateNames(listed.map((t) => t.name))).toBe(true);
    expect(learnTemplateNames(listed.map((t) => t.name))).toBe(false);
    const cases: [string, 'ru' | 'uk' | 'en', string][] = [
      ['Title card', 'ru', 'Заставка главы'],
      ['Title card', 'uk', 'Заставка розділу'],
      ['Заставка главы', 'en', 'Title card'],
      ['Lower third', 'ru', 'Нижняя плашка'],
      ['My own title', 'ru', 'My own title'],
    ];
    for (const [stored, language, shown] of cases) expect([stored, language, shownName(stored, language)]).toEqual([stored, language, shown]);
  });
});

describe('a media item tooltip', () => {
  it('names the item whole, never by its folder or a stored file name', async () => {
    const { assetTip } = await import('../src/nle/document/shown-names');
    const cases: [Record<string, unknown>, 'ru' | 'en', string][] = [
      [{ name: 'Recording', kind: 'video', location: { path: '/home/a/Videos/Vexlo/Take.vexlo/media/owned/recording.mp4' } }, 'ru', 'Запись'],
      [{ name: 'Vexlo_2027-01-02_09-31-42-097.mp4', kind: 'video', location: { path: '/home/a/Videos/Vexlo_2027-01-02_09-31-42-097.mp4' } }, 'en', 'Vexlo_2027-01-02_09-31-42-097.mp4'],
      [{ name: 'Хлопок', kind: 'audio', location: { path: '/home/a/Take.vexlo/media/owned/sfx-pop-v1.wav' } }, 'en', 'Хлопок'],
      [{ name: '', kind: 'audio', location: null }, 'en', 'audio'],
    ];
    for (const [asset, language, tip] of cases) {
      expect(assetTip(asset, language)).toBe(tip);
      expect(assetTip(asset, language)).not.toMatch(/\/|sfx/);
    }
  });
});
