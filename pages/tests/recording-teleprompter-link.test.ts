import { describe, expect, it } from 'vitest';
import {
  TELEPROMPTER_OFF, linkFromReply, preparedOf, teleprompterLabel, teleprompterStep,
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
