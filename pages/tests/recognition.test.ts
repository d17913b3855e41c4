import { describe, expect, it } from 'vitest';
import { modelStatusOf, modelText } from '../src/settings/recognition';

describe('the recognition card', () => {
  it.each([
    [{ ready: true, directory: '/opt/vexlo/models' }, 'en', 'The recognition model is ready'],
    [{ ready: false, directory: '/opt/vexlo/models' }, 'uk', 'Модель розпізнавання не знайдено: перевстановіть Vexlo'],
    [null, 'ru', 'Состояние модели распознавания неизвестно'],
    ['junk', 'en', 'The recognition model\'s state is unknown'],
  ] as const)('model status %o reads in %s as %s', (status, language, shown) =>
    expect(modelText(modelStatusOf(status), language)).toBe(shown));
});
