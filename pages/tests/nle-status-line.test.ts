// The editor bar's status is kept to one line and cut off where the room
// runs out; its whole sentence is then its tip, and no tip repeats a
// sentence that stands there whole.
import { describe, expect, it } from 'vitest';
import { tipWords } from '../src/nle/tooltips';
import { TEXTS } from '../src/nle/texts';

type Line = Parameters<typeof tipWords>[0];

const line = (words: string, shownWidth: number, wholeWidth: number, data: Record<string, string> = { tipWhenCut: '' }): Line =>
  ({ dataset: data, textContent: words, clientWidth: shownWidth, scrollWidth: wholeWidth }) as unknown as Line;

const noSound = TEXTS.previewSoundFailed;

describe('the status tip', () => {
  it.each([
    ['English, cut off', noSound.en, 320, 540, noSound.en],
    ['Russian, cut off', noSound.ru, 320, 610, noSound.ru],
    ['Ukrainian, cut off', noSound.uk, 320, 620, noSound.uk],
    ['whole on its line', noSound.en, 540, 540, ''],
    ['no room at all', noSound.ru, 0, 610, noSound.ru],
    ['empty', '', 0, 0, ''],
  ])('%s', (_name, words, shownWidth, wholeWidth, expected) => {
    expect(tipWords(line(words, shownWidth, wholeWidth))).toBe(expected);
  });

  it('is the sentence said now, in the language it is said in', () => {
    const status = line(noSound.en, 300, 540);
    expect(tipWords(status)).toBe('The preview plays without sound: the program could not mix it. The export keeps the sound.');
    status.textContent = noSound.ru;
    expect(tipWords(status)).toBe('Предпросмотр идёт без звука: программа не смогла его свести. В экспорте звук будет.');
    status.textContent = noSound.uk;
    expect(tipWords(status)).toBe('Попередній перегляд іде без звуку: програма не змогла його звести. В експорті звук буде.');
  });

  it('keeps an element’s own tip, and gives a cut line without the mark none', () => {
    expect(tipWords(line('Save', 10, 90, { tip: 'Save the project' }))).toBe('Save the project');
    expect(tipWords(line(noSound.en, 300, 540, {}))).toBe('');
  });
});
