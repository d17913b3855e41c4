import { describe, expect, it } from 'vitest';
import { EMPTY_STATUS, collageControlEnabled, cropBox, dragTarget, editForKey, fitScale, refusalKey, statusOf, type CollageItem } from '../src/settings/collage-model';
import { TEXTS } from '../src/settings/texts';

const item = (over: Partial<CollageItem> = {}): CollageItem => ({
  id: 2, x: 100, y: 50, width: 300, height: 200, thumbnailDataUrl: '', kind: 'image', locked: false, folderId: null, ...over,
});

describe('the group status as sent', () => {
  it('reads the empty status exactly as the program writes it', () => {
    expect(statusOf(JSON.parse('{"items":[],"canvasWidth":0,"canvasHeight":0,"pixels":0,"folders":[],"canvasFixed":false}')))
      .toEqual(EMPTY_STATUS);
    expect(statusOf('COLLAGE_ADMISSION_REQUIRED')).toEqual(EMPTY_STATUS);
  });

  it('keeps whole items and folders and drops the rest', () => {
    const status = statusOf({
      items: [
        { id: 1, x: 0, y: 0, width: 10, height: 10, thumbnailDataUrl: 'data:image/png;base64,AAAA', kind: 'image', metadataJson: null, locked: true, folderId: 3 },
        { id: 2, x: 1.5, y: 0, width: 10, height: 10 },
        { id: 4, x: -5, y: 7, width: 3, height: 3, thumbnailDataUrl: 'javascript:alert(1)', folderId: null },
        'junk',
      ],
      canvasWidth: 20, canvasHeight: 10, folders: [{ id: 3, name: 'Steps' }, { id: 'x', name: 1 }], canvasFixed: true,
    });
    expect(status.items.map((i) => i.id)).toEqual([1, 4]);
    expect(status.items[0]).toMatchObject({ locked: true, folderId: 3, thumbnailDataUrl: 'data:image/png;base64,AAAA' });
    expect(status.items[1]).toMatchObject({ x: -5, thumbnailDataUrl: '', folderId: null, kind: 'image' });
    expect(status.folders).toEqual([{ id: 3, name: 'Steps' }]);
    expect(status.canvasFixed).toBe(true);
  });
});

describe('the canvas on the stage', () => {
  it.each([
    [1920, 1080, 640, 320, 320 / 1080],
    [300, 100, 640, 320, 1],
    [0, 0, 640, 320, 1],
  ])('%i x %i in %i x %i scales by %f', (cw, ch, sw, sh, want) => expect(fitScale(cw, ch, sw, sh)).toBeCloseTo(want));

  it('turns a drag in screen pixels into canvas pixels', () => {
    expect(dragTarget(item(), 30, -12, 0.5)).toEqual({ x: 160, y: 26 });
    expect(dragTarget(item(), 3, 3, 0)).toEqual({ x: 103, y: 53 });
  });
});

describe('keys', () => {
  const status = { ...EMPTY_STATUS, items: [item({ id: 1 }), item(), item({ id: 3 })] };
  it.each([
    [{ key: 'ArrowLeft' }, { command: 'move_screenshot_group_item', args: { id: 2, x: 99, y: 50 } }],
    [{ key: 'ArrowDown', shiftKey: true }, { command: 'move_screenshot_group_item', args: { id: 2, x: 100, y: 60 } }],
    [{ key: 'Delete' }, { command: 'remove_screenshot_group_item', args: { id: 2 } }],
    [{ key: 'PageUp' }, { command: 'set_screenshot_group_item_index', args: { id: 2, index: 2 } }],
    [{ key: 'PageDown' }, { command: 'set_screenshot_group_item_index', args: { id: 2, index: 0 } }],
    [{ key: 'Home' }, { command: 'reorder_screenshot_group_item', args: { id: 2, direction: 'front' } }],
    [{ key: 'End' }, { command: 'reorder_screenshot_group_item', args: { id: 2, direction: 'back' } }],
    [{ key: 'z', ctrlKey: true }, { command: 'undo_screenshot_group' }],
    [{ key: 'Z', ctrlKey: true, shiftKey: true }, { command: 'redo_screenshot_group' }],
    [{ key: 'y', ctrlKey: true }, { command: 'redo_screenshot_group' }],
    [{ key: 'a' }, undefined],
  ])('%o gives %o', (press, want) => expect(editForKey(press, status.items[1], status)).toEqual(want));

  it('leaves a locked layer where it is but still undoes', () => {
    expect(editForKey({ key: 'ArrowUp' }, item({ locked: true }), status)).toBeUndefined();
    expect(editForKey({ key: 'z', ctrlKey: true }, undefined, status)).toEqual({ command: 'undo_screenshot_group' });
  });
});

describe('boxes typed in', () => {
  it.each([
    [['0', '5', '10', '20'], { x: 0, y: 5, width: 10, height: 20 }],
    [[' 3', '4 ', '1', '1'], { x: 3, y: 4, width: 1, height: 1 }],
    [['0', '0', '0', '5'], undefined],
    [['-1', '0', '5', '5'], undefined],
    [['0', '0', '32001', '5'], undefined],
    [['0', '0', '1.5', '5'], undefined],
    [['', '0', '5', '5'], undefined],
    [['0', '0', '5'], undefined],
  ])('%o reads %o', (fields, want) => expect(cropBox(fields)).toEqual(want));
});

describe('refusals in the user\'s words', () => {
  // The group's own codes, as the program sends them.
  it.each([
    ['COLLAGE_ADMISSION_REQUIRED', true, 'collageEmpty'],
    ['COLLAGE_ADMISSION_REQUIRED', false, 'collageRefusedCleared'],
    ['COLLAGE_GENERATION_CHANGED', false, 'collageRefusedChanged'],
    ['The collage is too large', false, undefined],
    // A text that merely opens with a code is not that refusal.
    ['COLLAGE_ADMISSION_REQUIRED was not met by the tray', false, undefined],
  ] as const)('%s (empty: %s) reads as %s', (code, empty, key) => expect(refusalKey(code, empty)).toBe(key));

  it('has each refusal in the three languages', () => {
    for (const key of ['collageRefusedCleared', 'collageRefusedChanged'] as const)
      for (const language of ['ru', 'uk', 'en'] as const) expect(TEXTS[key][language].length).toBeGreaterThan(10);
  });
});

describe('texts', () => {
  it('has every collage text in the three languages', () => {
    for (const [key, value] of Object.entries(TEXTS).filter(([k]) => k.startsWith('collage')))
      for (const language of ['ru', 'uk', 'en'] as const) expect(value[language], `${key} ${language}`).not.toBe('');
  });
});

describe('an empty collage', () => {
  const controls = ['collage-undo', 'collage-redo', 'collage-layout', 'collage-merge', 'collage-folder', 'collage-copy',
    'collage-save', 'collage-clear', 'collage-caption', 'collage-caption-text', 'collage-resize', 'collage-crop',
    'collage-crop-draw', 'collage-canvas-resize', 'collage-canvas-crop', 'collage-canvas-fixed', 'collage-width'];
  it.each(controls)('greys %s until a picture is in it', (id) => {
    expect(collageControlEnabled(id, EMPTY_STATUS)).toBe(false);
    const one = statusOf({ items: [{ id: 1, x: 0, y: 0, width: 10, height: 10 }], canvasWidth: 10, canvasHeight: 10, folders: [] });
    expect(collageControlEnabled(id, one)).toBe(true);
  });
  it('still brings pictures in', () => {
    expect(collageControlEnabled('collage-import', EMPTY_STATUS)).toBe(true);
  });
});
