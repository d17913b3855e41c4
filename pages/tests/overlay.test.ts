import { describe, expect, it } from 'vitest';
import { AnnotationDoc, HISTORY_LIMIT, compatibleStyle, defaultStyles, moved } from '../src/annotate/annotations';
import {
  MIN_SELECTION_PX, boundingBox, insidePolygon, maskEllipse, maskPolygon, mimeOf, pickTarget, rectFromPoints, sizeLabel,
  toFractions, toFramePixels, type SmartTarget,
} from '../src/overlay/geometry';
import { frameMatches } from '../src/overlay/overlay';
import { TOOLS, toolForKey, tooltip, visibleTools } from '../src/annotate/tools';

const key = (code: string, mods: Partial<{ shiftKey: boolean; ctrlKey: boolean; altKey: boolean; metaKey: boolean }> = {}) => ({
  code, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, ...mods,
});

describe('frame check', () => {
  it('accepts exactly width × height × 4 bytes', () => {
    expect(frameMatches({ pixelWidth: 1920, pixelHeight: 1080 }, new ArrayBuffer(8294400))).toBe(true);
    expect(frameMatches({ pixelWidth: 1920, pixelHeight: 1080 }, new ArrayBuffer(8294399))).toBe(false);
  });
});

describe('smart targets under the pointer', () => {
  const targets: SmartTarget[] = [
    { x: 0.1, y: 0.1, width: 0.5, height: 0.5, level: 0, group: 0, label: 'Window' },
    { x: 0.2, y: 0.2, width: 0.3, height: 0.3, level: 1, group: 0, label: 'Panel' },
    { x: 0.25, y: 0.25, width: 0.1, height: 0.1, level: 1, group: 0, label: 'Button' },
    { x: 0.25, y: 0.25, width: 0.05, height: 0.05, level: 1, group: 7, label: 'Other window part' },
    { x: 0, y: 0, width: 1, height: 1, level: 0, group: 4294967295, label: 'Full screen' },
  ];
  it('picks the window, or with Alt its smallest element of the same window', () => {
    expect(pickTarget(targets, 0.27, 0.27, false)?.label).toBe('Window');
    expect(pickTarget(targets, 0.27, 0.27, true)?.label).toBe('Button');
    expect(pickTarget(targets, 0.45, 0.45, true)?.label).toBe('Panel');
    expect(pickTarget(targets, 0.9, 0.9, false)?.label).toBe('Full screen');
    expect(pickTarget(targets.slice(0, 4), 0.9, 0.9, false)).toBeNull();
  });
});

describe('rectangles and pixels', () => {
  it('turns drags into rectangles and sizes into physical pixels', () => {
    expect(rectFromPoints({ x: 10, y: 50 }, { x: 4, y: 20 })).toEqual({ x: 4, y: 20, width: 6, height: 30 });
    expect(sizeLabel({ x: 0, y: 0, width: 100, height: 50 }, 1.5, 1.5)).toBe('150 × 75 px');
    expect(toFractions({ x: 96, y: 54, width: 192, height: 108 }, 1920, 1080)).toEqual({ x: 0.05, y: 0.05, width: 0.1, height: 0.1 });
  });
  it('discards a 5 × 40 drag and keeps 6 × 6 on the selection screen', () => {
    const small = rectFromPoints({ x: 0, y: 0 }, { x: 5, y: 40 });
    const ok = rectFromPoints({ x: 0, y: 0 }, { x: 6, y: 6 });
    expect(small.width < MIN_SELECTION_PX || small.height < MIN_SELECTION_PX).toBe(true);
    expect(ok.width < MIN_SELECTION_PX || ok.height < MIN_SELECTION_PX).toBe(false);
  });
  it('maps window rectangles onto the frame, at least one pixel, inside it', () => {
    expect(toFramePixels({ x: 10.2, y: 5, width: 20.5, height: 0.1 }, 2, 2, 100, 100)).toEqual({ x: 20, y: 10, width: 42, height: 1 });
    expect(toFramePixels({ x: 45, y: 45, width: 30, height: 30 }, 2, 2, 100, 100)).toEqual({ x: 90, y: 90, width: 10, height: 10 });
  });
  it('clears what lies outside a circle or a lasso', () => {
    const d = new Uint8ClampedArray(10 * 10 * 4).fill(255);
    maskEllipse(d, 10, 10);
    expect(d[3]).toBe(0); // corner
    expect(d[(5 * 10 + 5) * 4 + 3]).toBe(255); // centre
    const poly = [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 0, y: 10 }];
    const t = new Uint8ClampedArray(10 * 10 * 4).fill(255);
    maskPolygon(t, 10, 10, poly);
    expect(t[(1 * 10 + 1) * 4 + 3]).toBe(255);
    expect(t[(9 * 10 + 9) * 4 + 3]).toBe(0);
    expect(insidePolygon({ x: 2, y: 2 }, poly)).toBe(true);
    expect(boundingBox(poly)).toEqual({ x: 0, y: 0, width: 10, height: 10 });
  });
  it('names the data URL type after the format', () => {
    expect(mimeOf('jpeg')).toBe('image/jpeg');
    expect(mimeOf('webp')).toBe('image/webp');
    expect(mimeOf('png')).toBe('image/png');
  });
});

describe('tools', () => {
  it('keeps capture and sticker whatever the settings show', () => {
    expect(visibleTools(['arrow']).map((t) => t.id)).toEqual(['capture', 'sticker', 'arrow']);
    expect(visibleTools([]).length).toBe(TOOLS.length);
    expect(visibleTools(undefined).length).toBe(TOOLS.length);
  });
  it('maps shortcuts, Shift included, and ignores Ctrl, Alt and the system key', () => {
    const all = visibleTools(undefined);
    const cases: [ReturnType<typeof key>, string | null][] = [
      [key('KeyM'), 'capture'], [key('KeyM', { shiftKey: true }), 'capture-ellipse'], [key('KeyW'), 'capture-free'],
      [key('KeyP'), 'pixelate'], [key('KeyP', { shiftKey: true }), 'freehand'], [key('KeyL', { shiftKey: true }), 'arrow'],
      [key('KeyN'), 'step'], [key('KeyZ', { ctrlKey: true }), null], [key('KeyR', { altKey: true }), null],
      [key('KeyR', { metaKey: true }), null], [key('KeyQ'), null],
    ];
    for (const [event, want] of cases) expect(toolForKey(all, event)).toBe(want);
    expect(tooltip(TOOLS[1], 'en')).toBe('Circular capture (Shift + M)');
  });
});

describe('annotations', () => {
  const style = defaultStyles(null).rect;
  it('numbers steps one above the highest present', () => {
    const doc = new AnnotationDoc();
    expect(doc.nextStep()).toBe(1);
    doc.add({ kind: 'step', at: { x: 0, y: 0 }, n: 1, style });
    doc.add({ kind: 'step', at: { x: 0, y: 0 }, n: 5, style });
    expect(doc.nextStep()).toBe(6);
  });
  it('undoes up to the last 50 states', () => {
    const doc = new AnnotationDoc();
    for (let i = 0; i < 60; i++) doc.add({ kind: 'rect', x: i, y: 0, width: 1, height: 1, style });
    expect(doc.historyDepth).toBe(HISTORY_LIMIT);
    let undone = 0;
    while (doc.undo()) undone++;
    expect(undone).toBe(HISTORY_LIMIT);
    expect(doc.items.length).toBe(10);
  });
  it('selects the top-most annotation, moves, removes and clears', () => {
    const doc = new AnnotationDoc();
    doc.add({ kind: 'rect', x: 0, y: 0, width: 100, height: 100, style });
    doc.add({ kind: 'arrow', a: { x: 10, y: 10 }, b: { x: 50, y: 50 }, style });
    expect(doc.hit({ x: 20, y: 20 })).toBe(1);
    expect(doc.hit({ x: 90, y: 90 })).toBe(0);
    expect(doc.hit({ x: 300, y: 300 })).toBe(-1);
    doc.replace(1, moved(doc.items[1], 5, -5));
    expect(doc.items[1]).toMatchObject({ a: { x: 15, y: 5 } });
    doc.selected = 0;
    doc.removeSelected();
    expect(doc.items.map((a) => a.kind)).toEqual(['arrow']);
    doc.clear();
    expect(doc.items).toEqual([]);
    doc.undo();
    expect(doc.items.length).toBe(1);
  });
  it('takes its defaults from the editor settings and copies styles between compatible kinds', () => {
    const s = defaultStyles({ annotationColor: '#00ff00', stepFillColor: '#123456', strokeWidth: 7 });
    expect(s.rect.color).toBe('#00ff00');
    expect(s.rect.width).toBe(7);
    expect(s.step.fill).toBe('#123456');
    expect(s.highlight.color).toBe('#ffe066');
    expect(compatibleStyle('rect', 'arrow')).toBe(true);
    expect(compatibleStyle('rect', 'step')).toBe(false);
  });
});
