// The note the editor shows after opening a project whose recovery files
// were replayed or could not all be used.
import { describe, expect, it } from 'vitest';
import { recoveryNote } from '../src/nle/document/recovery-note';

const report = (over: Record<string, unknown> = {}) => ({
  savedRevision: 1,
  revision: 1,
  checkpointUnusable: false,
  unusedJournalLines: 0,
  ...over,
});

describe('recovery note', () => {
  it.each([
    ['no report', undefined, 'en', ''],
    ['not a report', { revision: 3 }, 'en', ''],
    ['edits recovered', report({ revision: 6 }), 'en', 'Your unsaved edits were brought back.'],
    [
      'journal past a lost checkpoint',
      report({ unusedJournalLines: 2 }),
      'en',
      'The saved version 1 was opened. Edits not recovered from the journal: 2; they cannot be applied without the edits before them.',
    ],
    [
      'damaged checkpoint, in Russian',
      report({ checkpointUnusable: true, unusedJournalLines: 2 }),
      'ru',
      'Открыта сохранённая версия 1. Контрольная точка восстановления повреждена и не использована. ' +
        'Не восстановлено правок из журнала: 2 — без более ранних правок их нельзя применить.',
    ],
    [
      'part recovered, in Ukrainian',
      report({ revision: 4, unusedJournalLines: 1 }),
      'uk',
      'Незбережені правки повернуто. Не відновлено правок із журналу: 1 — без попередніх правок їх не можна застосувати.',
    ],
  ] as const)('%s', (_name, given, language, expected) => {
    expect(recoveryNote(given, language)).toBe(expected);
  });
});
