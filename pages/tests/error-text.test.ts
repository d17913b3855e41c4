// The pages' one rule for the text of a failure, and the code a refusal is
// decided by, whichever way the program sent it: as text, or as its refusal
// record {code, message, reasons}.
import { describe, expect, it } from 'vitest';
import { errorText, refusalCode } from '../src/shared/error-text';
import { refusalText } from '../src/settings/updater-texts';

const record = { code: 'UPDATE_DOWNLOAD_NOT_CONFIGURED', message: 'The download address is missing', reasons: [] };

describe('the text of a failure', () => {
  const cases: [string, unknown, string | undefined, string][] = [
    ['a refusal sent as text', 'No space left on device', undefined, 'No space left on device'],
    ["the page's own failure", new Error('The clip is gone'), undefined, 'The clip is gone'],
    ["the program's refusal record", record, undefined, 'The download address is missing'],
    ['a record with no words, as written', { code: 'X' }, undefined, '{"code":"X"}'],
    ["a record with no words, in the caller's own", { code: 'X' }, 'The resulting project is invalid', 'The resulting project is invalid'],
    ['nothing at all', undefined, undefined, 'undefined'],
  ];
  it.each(cases)('%s', (_name, error, otherwise, want) => {
    expect(errorText(error, otherwise)).toBe(want);
  });
});

describe('the code a refusal is decided by', () => {
  const cases: [string, unknown, string][] = [
    ['a refusal record gives its code', record, 'UPDATE_DOWNLOAD_NOT_CONFIGURED'],
    ['a refusal sent as its code', 'UPDATE_PREPARATION_ResourceBusy', 'UPDATE_PREPARATION_ResourceBusy'],
    ["the page's own failure", new Error('COLLAGE_GENERATION_CHANGED'), 'COLLAGE_GENERATION_CHANGED'],
  ];
  it.each(cases)('%s', (_name, error, want) => {
    expect(refusalCode(error)).toBe(want);
  });

  it("words the updater's refusal by the record's code, not by its text", () => {
    expect(refusalText(record, 'en')).toBe('Updates are not configured in this build.');
  });
});
