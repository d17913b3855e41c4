import { describe, expect, it } from 'vitest';
import {
  TELEPROMPTER_OFF, hideForFinish, linkFromReply, preparedOf, teleprompterLabel, teleprompterStep,
} from '../src/recording-overlay/teleprompter-link';

const armed = { armed: true, visible: true, prepared: false };

describe('teleprompter replies and events', () => {
  it.each([
    [true, { armed: true, visible: true }],
    [false, { armed: false, visible: false }],
    [{ armed: true, visible: false }, { armed: true, visible: false }],
    [{ armed: true }, { armed: true, visible: true }],
    ['nonsense', { armed: false, visible: false }],
  ])('reply %o gives %o', (reply, flags) => {
    expect(linkFromReply(TELEPROMPTER_OFF, reply)).toEqual({ ...flags, prepared: false });
  });

  it.each([
    [true, true],
    [false, false],
    [{ ready: true, armed: true }, true],
    [{ ready: false, armed: true }, false],
    [null, true],
  ])('preparation reply %o is ready: %s', (reply, ready) => expect(preparedOf(reply)).toBe(ready));
});

describe('the teleprompter button', () => {
  it.each([
    [TELEPROMPTER_OFF, 'Open teleprompter. Teleprompter is off'],
    [armed, 'Hide teleprompter. Teleprompter is armed for recording'],
    [{ ...armed, visible: false }, 'Show teleprompter. Teleprompter is armed for recording'],
  ])('%o reads %s', (link, label) => expect(teleprompterLabel(link, 'en')).toBe(label));
});

describe('phases of an armed teleprompter', () => {
  it.each([
    [armed, 'idle', 'selecting', 'prepare'],
    [armed, 'idle', 'countdown', 'prepare'],
    [{ ...armed, prepared: true }, 'idle', 'countdown', null],
    [armed, 'recording', 'finalizing', 'hide'],
    [armed, 'finalizing', 'ready', 'clear'],
    [armed, 'recording', 'recoverableError', 'clear'],
    [armed, 'ready', 'idle', null],
    [TELEPROMPTER_OFF, 'idle', 'countdown', null],
    [TELEPROMPTER_OFF, 'recording', 'finalizing', null],
  ] as const)('%o from %s to %s: %s', (link, from, to, step) => expect(teleprompterStep(link, from, to)).toBe(step));
});

describe('the finish hides the teleprompter', () => {
  it.each([
    ['the hide succeeds', () => Promise.resolve(null), null],
    ['the hide fails', () => Promise.reject(new Error('window gone')), 'window gone'],
  ])('%s: the other windows are told it is off', async (_name, hide, failure) => {
    const told: unknown[] = [];
    const result = await hideForFinish(hide, (state) => {
      told.push(state);
      return Promise.resolve();
    });
    expect(told).toEqual([{ armed: false, visible: false }]);
    expect(result === null ? null : (result as Error).message).toBe(failure);
  });

  it('a failed announcement does not stop the finish', async () => {
    await expect(hideForFinish(() => Promise.resolve(), () => Promise.reject(new Error('no bus')))).resolves.toBeNull();
  });
});
