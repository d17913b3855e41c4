import { describe, expect, it } from 'vitest';
import { TEXTS } from '../src/settings/texts';
import { ACTION_TEXTS } from '../src/quick-overlay/texts';

// The tray names them "Recognize text" and "Add item to group"; every
// window uses the same names for the same action.
describe('one name for each action', () => {
  it.each([
    ['recognize', 'Recognize text', 'Распознать текст', 'Розпізнати текст', ['shortcutOcr', 'actionRecognize'] as const],
    ['recognizeGroup', 'Add item to group', 'Добавить фрагмент в группу', 'Додати фрагмент до групи', ['shortcutOcrGroup', 'actionRecognizeGroup'] as const],
  ] as const)('%s', (action, en, ru, uk, settingsKeys) => {
    const want = { ru, uk, en };
    expect(ACTION_TEXTS[action].label).toEqual(want);
    for (const key of settingsKeys) expect(TEXTS[key]).toEqual(want);
  });
});
