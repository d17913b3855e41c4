import { describe, expect, it } from 'vitest';
import { canCopyStyle, clipboardValueOf, copiedStyleOf } from '../src/editor/style-clipboard';

const style = { color: '#ff0000', width: 4, textColor: '#111111', size: 18, fill: '#ffffff', outline: '#000000' };

describe('a layer look on the settings clipboard', () => {
  it.each([
    [{ version: 1, source: { surface: 'screenshot', kind: 'screenshot-arrow', label: 'Arrow' }, style }, { kind: 'screenshot-arrow', style }],
    [{ version: 1, source: { surface: 'screenshot', kind: 'screenshot-arrow', label: 'Arrow' } }, undefined],
    [{ kind: 'arrow', style }, undefined],
    [{ version: 1, source: { kind: 3 }, style: {} }, undefined],
    [{ version: 1, source: { kind: 'screenshot-rect' }, style: [] }, undefined],
    [null, undefined],
    ['text', undefined],
  ])('%o is read as %o', (value, read) => expect(copiedStyleOf(value)).toEqual(read));

  // The shape the program keeps: version 1, the surface, one of its kind
  // names and a label of at most 512 bytes.
  it.each([
    ['rect', 'screenshot-rect'],
    ['ellipse', 'screenshot-ellipse'],
    ['freehand', 'screenshot-freehand'],
    ['text', 'screenshot-text'],
    ['speech', 'screenshot-speech'],
    ['step', 'screenshot-step'],
    ['spotlight', 'screenshot-spotlight'],
  ] as const)('a %s layer is sent as %s', (kind, named) => {
    const value = clipboardValueOf(kind, style, 'Layer');
    expect(value).toEqual({ version: 1, source: { surface: 'screenshot', kind: named, label: 'Layer' }, style });
    expect(copiedStyleOf(value)).toEqual({ kind: named, style });
  });

  it('keeps a long label under 512 bytes', () => {
    const value = clipboardValueOf('text', style, '😀'.repeat(400)) as { source: { label: string } };
    expect(new TextEncoder().encode(value.source.label).length).toBeLessThanOrEqual(512);
  });

  it('has no clipboard name for a sticker', () => {
    expect(canCopyStyle('sticker')).toBe(false);
    expect(clipboardValueOf('sticker', style, 'Sticker')).toBeUndefined();
    expect(canCopyStyle('arrow')).toBe(true);
  });
});
