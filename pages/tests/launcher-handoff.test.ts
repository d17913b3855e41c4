import { describe, expect, it } from 'vitest';
import { handoffOf, keepsAttribute, revealLauncher, type HandoffElement } from '../src/launcher-handoff/model';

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

describe('launcher in the copy', () => {
  const element = (children: HandoffElement[] = [], hidden = false): HandoffElement & { asked: string[] } => {
    const asked: string[] = [];
    return {
      hidden,
      asked,
      querySelectorAll: (selectors: string) => {
        asked.push(selectors);
        return children;
      },
    };
  };
  it('reveals the launcher and hides its picker menus', () => {
    const menus = [element(), element()];
    const launcher = element(menus, true);
    const asked: string[] = [];
    revealLauncher({ querySelector: (s) => (asked.push(s), launcher) });
    expect(asked).toEqual(['#recording-launcher']);
    expect(launcher.hidden).toBe(false);
    expect(menus.map((m) => m.hidden)).toEqual([true, true]);
  });
  it('fails without the launcher', () => {
    expect(() => revealLauncher({ querySelector: () => null })).toThrow('recording launcher handoff markup is missing');
  });
});
