import { describe, expect, it } from 'vitest';
import { imageParamsOf, motionImageText } from '../src/nle/motion/motion-image';

describe('the image parameters of the program templates', () => {
  it('keeps each template image parameters with their accepted types', () => {
    const reply = [
      {
        id: 'logo-reveal',
        params: [
          { key: 'logo', type: 'image', label: { en: 'Logo' }, constraints: { accept: ['png', 'webp', 7] } },
          { key: 'tagline', type: 'text' },
        ],
      },
      { id: 'lower-third-photo', params: [{ key: 'photo', type: 'image' }] },
      { id: 'title-card', params: [{ key: 'title', type: 'text' }] },
      { id: 7, params: [{ key: 'x', type: 'image' }] },
      null,
    ];
    expect([...imageParamsOf(reply)]).toEqual([
      ['logo-reveal', [{ key: 'logo', label: { en: 'Logo' }, accept: ['png', 'webp'] }]],
      ['lower-third-photo', [{ key: 'photo', label: {}, accept: null }]],
    ]);
    expect(imageParamsOf({ templates: [] }).size).toBe(0);
  });

  it.each([
    ['en', 'Choose image…'],
    ['ru', 'Выбрать изображение…'],
    ['uk', 'Вибрати зображення…'],
  ] as const)('names the picker in %s', (language, shown) => expect(motionImageText('chooseImage', language)).toBe(shown));
});
