import { describe, expect, it } from 'vitest';
import { cropEdit, cropKey, dragBox, drawBox, type Box, type Grip } from '../src/settings/collage-crop';

const area = { width: 200, height: 100 };
const box: Box = { x: 50, y: 20, width: 60, height: 40 };

describe('a crop box drawn with the mouse', () => {
  it.each([
    [[10, 10, 70.4, 50.6], { x: 10, y: 10, width: 60, height: 41 }],
    [[70, 50, 10, 10], { x: 10, y: 10, width: 60, height: 40 }],
    [[-30, -5, 500, 400], { x: 0, y: 0, width: 200, height: 100 }],
    [[150, 90, 260, 130], { x: 150, y: 90, width: 50, height: 10 }],
    [[10, 10, 10.2, 80], undefined],
    [[250, 10, 300, 80], undefined],
  ])('from %j is %j', ([ax, ay, bx, by], want) => expect(drawBox(ax, ay, bx, by, area)).toEqual(want));
});

describe('a crop box dragged', () => {
  it.each<[Grip, number, number, Box]>([
    ['move', 15, -5, { x: 65, y: 15, width: 60, height: 40 }],
    ['move', 1000, 1000, { x: 140, y: 60, width: 60, height: 40 }],
    ['move', -1000, -1000, { x: 0, y: 0, width: 60, height: 40 }],
    ['e', 20.6, 99, { x: 50, y: 20, width: 81, height: 40 }],
    ['e', -500, 0, { x: 50, y: 20, width: 1, height: 40 }],
    ['w', -500, 0, { x: 0, y: 20, width: 110, height: 40 }],
    ['w', 500, 0, { x: 109, y: 20, width: 1, height: 40 }],
    ['n', 0, 5, { x: 50, y: 25, width: 60, height: 35 }],
    ['s', 0, 500, { x: 50, y: 20, width: 60, height: 80 }],
    ['nw', -10, -10, { x: 40, y: 10, width: 70, height: 50 }],
    ['se', 500, 500, { x: 50, y: 20, width: 150, height: 80 }],
    ['ne', 5, 100, { x: 50, y: 59, width: 65, height: 1 }],
    ['sw', 100, -100, { x: 109, y: 20, width: 1, height: 1 }],
  ])('by %s (%f, %f) is %j', (grip, dx, dy, want) => expect(dragBox(box, grip, dx, dy, area)).toEqual(want));
});

describe('keys while cropping', () => {
  it.each([
    [{ key: 'Enter' }, 'apply'],
    [{ key: 'Escape' }, 'cancel'],
    [{ key: 'ArrowLeft' }, { box: { ...box, x: 49 } }],
    [{ key: 'ArrowDown', shiftKey: true }, { box: { ...box, y: 30 } }],
    [{ key: 'ArrowRight', ctrlKey: true }, { box: { ...box, width: 61 } }],
    [{ key: 'ArrowUp', ctrlKey: true, shiftKey: true }, { box: { ...box, height: 30 } }],
    [{ key: 'Delete' }, undefined],
  ])('%j gives %j', (press, want) => expect(cropKey(press, box, area)).toEqual(want));

  it('keeps the box inside the area', () => {
    expect(cropKey({ key: 'ArrowRight', shiftKey: true }, { x: 195, y: 0, width: 5, height: 5 }, area)).toEqual({ box: { x: 195, y: 0, width: 5, height: 5 } });
  });
});

describe('the crop a box asks for', () => {
  it('crops the layer in its own pixels, or the canvas', () => {
    expect(cropEdit(box, area, 7)).toEqual({ command: 'crop_screenshot_group_item', args: { id: 7, x: 50, y: 20, width: 60, height: 40 } });
    expect(cropEdit(box, area)).toEqual({ command: 'crop_screenshot_group_canvas', args: { x: 50, y: 20, width: 60, height: 40 } });
  });
  it('asks for nothing when the box is the whole area', () => {
    expect(cropEdit({ x: 0, y: 0, ...area }, area, 7)).toBeUndefined();
  });
});
