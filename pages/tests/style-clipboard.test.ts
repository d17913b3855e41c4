import { describe, expect, it } from 'vitest';
import { copiedStyleOf } from '../src/editor/style-clipboard';

describe('a layer look on the settings clipboard', () => {
  it.each([
    [{ kind: 'arrow', style: { color: '#ff0000', width: 4 } }, { kind: 'arrow', style: { color: '#ff0000', width: 4 } }],
    [{ kind: 'arrow' }, undefined],
    [{ kind: 3, style: {} }, undefined],
    [{ kind: 'rect', style: [] }, undefined],
    [null, undefined],
    ['text', undefined],
  ])('%o is read as %o', (value, read) => expect(copiedStyleOf(value)).toEqual(read));
});
