// A placed motion template's parameters as the inspector shows and checks
// them, and the master's address a finished render job carries.
import { describe, expect, it } from 'vitest';
import { motionRefusal, motionValue } from '../src/nle/inspector/inspector-motion';
import { motionResource } from '../src/nle/motion/motion-render';
import type { Json, Obj } from '../src/nle/document/document';

const title: Obj = { key: 'title', type: 'text', constraints: { maxLength: 10, required: true }, default: { uk: 'Розділ', en: 'Chapter' } };

describe('motion parameter values', () => {
  it.each<[string, Obj, Obj, Json]>([
    ['the clip\'s own value', title, { title: 'Mine' }, 'Mine'],
    ['the default in the render\'s language', title, { locale: 'uk' }, 'Розділ'],
    ['English without a locale', title, {}, 'Chapter'],
    ['English when the locale has none', title, { locale: 'ru' }, 'Chapter'],
    ['the first by key without English', { key: 'k', type: 'text', default: { fr: 'b', de: 'a' } }, {}, 'a'],
    ['a plain default', { key: 'c', type: 'color', default: '#FFC61A' }, {}, '#FFC61A'],
    ['nothing without a default', { key: 'n', type: 'number' }, {}, null],
  ])('%s', (_name, decl, params, want) => expect(motionValue(decl, params)).toBe(want));
});

describe('motion parameter refusals', () => {
  it.each<[string, Obj, Json, boolean]>([
    ['a text within its length', title, 'Ten chars!', false],
    ['a text over its length', title, 'Eleven char', true],
    ['a blank required text', title, '   ', true],
    ['a line break in a one-line text', { key: 't', type: 'text' }, 'a\nb', true],
    ['too many lines', { key: 'q', type: 'multiline', constraints: { maxLines: 2 } }, 'a\nb\nc', true],
    ['a line too long', { key: 'q', type: 'multiline', constraints: { maxLineLength: 3 } }, 'abc\nabcd', true],
    ['a colour with alpha', { key: 'c', type: 'color' }, '#A0B1C2FF', false],
    ['a short colour', { key: 'c', type: 'color' }, '#abc', true],
    ['a number on its bound', { key: 'n', type: 'number', constraints: { min: 5, max: 5 } }, 5, false],
    ['a number out of range', { key: 'n', type: 'number', constraints: { min: 0, max: 1 } }, 2, true],
  ])('%s', (_name, decl, value, refused) => expect(motionRefusal(decl, value, 'en') !== null).toBe(refused));

  it('names the parameter in the user\'s language', () => {
    expect(motionRefusal({ ...title, label: { ru: 'Заголовок', uk: 'Заголовок', en: 'Title' } }, '', 'en')).toBe('Title: the value is out of range');
  });
});

describe('a motion master\'s address', () => {
  const done = { phase: 'completed', resourceUrl: 'vexlo-media://m', motion: { probe: { path: '/p/media/owned/motion-x.mov' } } };
  it.each<[string, unknown, unknown]>([
    ['from a completed render', done, { path: '/p/media/owned/motion-x.mov', resourceUrl: 'vexlo-media://m' }],
    ['none while running', { ...done, phase: 'running' }, null],
    ['none for other jobs', { phase: 'completed', resourceUrl: 'u' }, null],
    ['none without an address', { ...done, resourceUrl: null }, null],
  ])('%s', (_name, progress, want) => expect(motionResource(progress)).toEqual(want));
});
