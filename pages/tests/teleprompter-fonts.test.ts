import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { FontLibrary, familyOf, libraryEntriesOf } from '../src/shared/fonts';

const id = (c: string) => `font:${c.repeat(64)}`;

describe('the application fonts in the teleprompter', () => {
  it('keeps only font entries with an id and data', () => {
    const entries = libraryEntriesOf([
      { fontId: id('a'), displayName: 'Lobster', dataUrl: 'data:font/ttf;base64,AA' },
      { fontId: 'font:short', displayName: 'Bad', dataUrl: 'data:' },
      { fontId: id('b'), dataUrl: 'data:font/ttf;base64,AA' },
      { displayName: 'No id' },
    ]);
    expect(entries.map((e) => [e.fontId, e.displayName])).toEqual([[id('a'), 'Lobster'], [id('b'), id('b')]]);
    expect(libraryEntriesOf(null)).toEqual([]);
  });

  it('draws a library font by its id and a built-in one by its name', () => {
    expect(familyOf('Lobster', id('a'))).toBe(`'${id('a')}'`);
    expect(familyOf('Times New Roman', null)).toBe("'Times New Roman'");
  });

  it('lists, imports once and throws a refusal with its text', async () => {
    const faces: string[] = [];
    const calls: [string, unknown][] = [];
    const library = new FontLibrary({
      invoke: fakeInvoke(async (command, args) => {
        calls.push([command, args]);
        if (command === 'list_application_fonts') return [{ fontId: id('a'), displayName: 'Lobster', dataUrl: 'data:a' }];
        if ((args as { fileName: string }).fileName === 'bad.txt') throw new Error('unsupported font file');
        return { fontId: id('c'), displayName: 'Caveat', dataUrl: 'data:c' };
      }),
      addFace: async (fontId) => void faces.push(fontId),
    });
    expect(await library.load()).toEqual([{ id: id('a'), name: 'Lobster' }]);
    await library.import('caveat.ttf', 'font/ttf', 'AAAA');
    await library.import('caveat.ttf', 'font/ttf', 'AAAA');
    expect(library.fonts.map((f) => f.name)).toEqual(['Lobster', 'Caveat']);
    expect(faces).toEqual([id('a'), id('c')]);
    expect(calls[1]).toEqual(['import_application_font', { fileName: 'caveat.ttf', mediaType: 'font/ttf', base64: 'AAAA' }]);
    await expect(library.import('bad.txt', '', 'AA')).rejects.toThrow('unsupported font file');
    expect(library.nameOf(id('c'))).toBe('Caveat');
    expect(library.nameOf('Arial')).toBeNull();
  });
});
