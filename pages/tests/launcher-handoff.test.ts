import { describe, expect, it } from 'vitest';
import { handoffOf, keepsAttribute } from '../src/launcher-handoff/model';

describe('launcher hand-off request', () => {
  it('takes the markup and token and reads any theme but "dark" as light', () => {
    expect(handoffOf({ markup: '<b>x</b>', theme: 'dark', token: 't1' })).toEqual({ markup: '<b>x</b>', theme: 'dark', token: 't1' });
    expect(handoffOf({ markup: '', theme: 'Dark', token: 't2' })?.theme).toBe('light');
    expect(handoffOf({ markup: '', token: 't3' })?.theme).toBe('light');
  });
  it('refuses a request without markup or token', () => {
    expect(handoffOf(null)).toBeNull();
    expect(handoffOf({ markup: 1, token: 't' })).toBeNull();
    expect(handoffOf({ markup: '' })).toBeNull();
  });
});

describe('copied markup', () => {
  it.each([
    ['onclick', 'go()', false],
    ['ONLOAD', 'x', false],
    ['href', 'javascript:alert(1)', false],
    ['src', 'https://example.com/a.png', false],
    ['src', 'data:image/png;base64,AAAA', true],
    ['src', '/assets/icon.svg', true],
    ['class', 'vx-launcher', true],
    ['aria-label', 'Microphone on', true],
  ])('%s="%s" kept: %s', (name, value, kept) => {
    expect(keepsAttribute(name, value)).toBe(kept);
  });
});
