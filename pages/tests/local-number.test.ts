// Figures read as a person of the interface's language writes them: the
// export's speed "47,5 кадр/с" in Russian and Ukrainian, "47.5 fps" in
// English, and a size without a thousands gap that could break a line.
import { describe, expect, it } from 'vitest';
import { localNumber } from '../src/shared/local-number';
import { text } from '../src/nle/texts';

describe('a figure in the interface language', () => {
  it.each([
    ['ru', '47,5 кадр/с'],
    ['uk', '47,5 кадр/с'],
    ['en', '47.5 fps'],
  ] as const)('%s: the export speed', (language, shown) => {
    expect(text('progressSpeed', language, localNumber(47.48, language, { max: 1 }))).toBe(shown);
  });

  it('keeps a whole figure whole and groups no thousands', () => {
    expect(localNumber(12345.6, 'ru', { min: 0, max: 0 })).toBe('12346');
    expect(localNumber(2, 'en', { max: 2 })).toBe('2.00');
    expect(localNumber(1.5, 'uk', { min: 0, max: 1 })).toBe('1,5');
  });
});
