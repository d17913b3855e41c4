import { afterEach, describe, expect, it } from 'vitest';
import {
  AnnotationDoc, type Annotation, bounds, centre, defaultStyles, drawAnnotation, fontStack, setCustomArrow,
} from '../src/annotate/annotations';
import { pictureSize } from '../src/annotate/own-assets';
import { draftFor, dragged, handleAt } from '../src/annotate/gestures';
import { parseProject } from '../src/editor/document-session';
import {
  ELEMENT_LIMIT, annotationOf, elementsOf, parseLibrary, placedElement, presetsFor, withElement, withPreset, withoutElement, withoutPreset,
} from '../src/annotate/library';
import {
  MAX_ZOOM, MIN_ZOOM, documentOf, fitZoom, projectOf, scrollAfterZoom, stemOf, toImage, zoomStep, type ImageDocument,
} from '../src/editor/model';

const styles = defaultStyles(null);
const rect = (x: number, y: number, w = 100, h = 50): Annotation => ({ kind: 'rect', x, y, width: w, height: h, style: styles.rect });
const doc = (layers: Annotation[] = []): ImageDocument => ({
  id: 'doc-1', name: 'shot', width: 1280, height: 720, image: 'data:image/png;base64,AAAA', layers,
});

describe('image editor document', () => {
  it('is a project package that reads back as the same record', () => {
    const original = doc([rect(10, 20), { kind: 'text', at: { x: 5, y: 6 }, text: 'Vexlo', style: styles.text, angle: 0.5 }]);
    const text = JSON.stringify(projectOf(original));
    const project = parseProject(text);
    expect(project.format).toBe('vexlo-editor-project');
    expect(project.packageVersion).toBe(2);
    expect(documentOf(project)).toEqual(original);
  });

  it.each([
    ['another kind', { kind: 'timeline' }, 'was not made by the image editor'],
    ['a zero width', { width: 0 }, 'damaged'],
    ['a width past the limit', { width: 32001 }, 'damaged'],
    ['no picture', { image: 'https://example.invalid/a.png' }, 'no picture'],
    ['layers that are not records', { layers: [1] }, 'damaged'],
  ])('refuses a document with %s', (_, change, message) => {
    const project = projectOf(doc());
    Object.assign(project.document, change);
    expect(() => documentOf(project)).toThrow(message);
  });

  it('proposes the file stem as the export name', () => {
    expect(stemOf('/home/u/Shots/shot 1.final.png')).toBe('shot 1.final');
    expect(stemOf('C:\\pics\\a.webp')).toBe('a');
    expect(stemOf('.hidden')).toBe('.hidden');
  });
});

describe('image editor view', () => {
  it('fits the picture, never above 1:1', () => {
    expect(fitZoom(1280, 720, 640, 720)).toBe(0.5);
    expect(fitZoom(100, 100, 1000, 1000)).toBe(1);
    expect(fitZoom(100000, 10, 100, 100)).toBe(MIN_ZOOM);
  });

  it('steps through the zoom levels and stops at their ends', () => {
    expect(zoomStep(1, 1)).toBe(1.5);
    expect(zoomStep(1, -1)).toBe(0.75);
    expect(zoomStep(0.39, 1)).toBe(0.5);
    expect(zoomStep(MAX_ZOOM, 1)).toBe(MAX_ZOOM);
    expect(zoomStep(MIN_ZOOM, -1)).toBe(MIN_ZOOM);
  });

  it('keeps the image point under the pointer where it was when zooming', () => {
    const scroll = { x: 40, y: 10 }, pointer = { x: 200, y: 100 };
    const under = toImage({ x: scroll.x + pointer.x, y: scroll.y + pointer.y }, 0.5);
    const next = scrollAfterZoom(scroll, pointer, 0.5, 2);
    const after = toImage({ x: next.x + pointer.x, y: next.y + pointer.y }, 2);
    expect(after.x).toBeCloseTo(under.x);
    expect(after.y).toBeCloseTo(under.y);
  });
});

describe('layers', () => {
  it('undoes and redoes, and a new change drops what was undone', () => {
    const layers = new AnnotationDoc();
    layers.add(rect(0, 0));
    layers.add(rect(10, 10));
    expect(layers.undo()).toBe(true);
    expect(layers.items).toHaveLength(1);
    expect(layers.redo()).toBe(true);
    expect(layers.items).toHaveLength(2);
    expect(layers.redo()).toBe(false);
    layers.undo();
    layers.add(rect(20, 20));
    expect(layers.redo()).toBe(false);
    expect(layers.items.map((a) => bounds(a).x)).toEqual([0, 20]);
  });

  it('restacks the selected layer, keeps it selected, and undoes the move', () => {
    const layers = new AnnotationDoc();
    for (const x of [0, 1, 2]) layers.add(rect(x, 0));
    expect(layers.restack(0, 2)).toBe(true);
    expect(layers.items.map((a) => bounds(a).x)).toEqual([1, 2, 0]);
    expect(layers.selected).toBe(2);
    expect(layers.restack(2, 5)).toBe(false); // already on top
    layers.undo();
    expect(layers.items.map((a) => bounds(a).x)).toEqual([0, 1, 2]);
  });

  it('opens a document with nothing to undo or redo', () => {
    const layers = new AnnotationDoc();
    layers.add(rect(0, 0));
    layers.load([rect(5, 5)]);
    expect(layers.undo()).toBe(false);
    expect(layers.redo()).toBe(false);
    expect(layers.selected).toBe(-1);
  });
});

describe('gestures shared with the capture overlay', () => {
  it('drags out the shape of each drawing tool', () => {
    const a = { x: 50, y: 40 }, b = { x: 10, y: 100 };
    expect(draftFor('rect', a, b, [a, b], styles.rect)).toMatchObject({ kind: 'rect', x: 10, y: 40, width: 40, height: 60 });
    expect(draftFor('arrow', a, b, [a, b], styles.arrow)).toMatchObject({ kind: 'arrow', a, b });
    expect(draftFor('text', a, b, [a, b], styles.text)).toBeNull();
  });

  it('moves from where the gesture began, turns by the handle in 15° steps with Shift, and resizes by the corner', () => {
    const r = rect(100, 100, 200, 100);
    expect(bounds(dragged(r, 'move', { x: 0, y: 0 }, { x: 15, y: -5 }, 1, false))).toMatchObject({ x: 115, y: 95 });
    // Above and to the right of the centre, 32° off the vertical: snapped to 30°.
    const c = { x: 200, y: 150 };
    const at = { x: c.x + Math.sin((32 * Math.PI) / 180) * 80, y: c.y - Math.cos((32 * Math.PI) / 180) * 80 };
    expect(dragged(r, 'turn', c, at, 1, true).angle).toBeCloseTo(Math.PI / 6);
    const grown = dragged(r, 'resize', c, { x: 100 + 300 + 4, y: 100 + 150 + 4 }, 1, false);
    expect(bounds(grown)).toMatchObject({ x: 100, y: 100, width: 300, height: 150 });
  });

  it('finds the handles of the selection at their size on screen', () => {
    const r = rect(100, 100, 200, 100);
    // At 50% zoom two image pixels make one screen pixel.
    expect(handleAt(r, { x: 300 + 8, y: 200 + 8 }, 2, 2)).toBe('resize');
    expect(handleAt(r, { x: 200, y: 100 - 8 - 44 }, 2, 2)).toBe('turn');
    expect(handleAt(r, { x: 200, y: 150 }, 2, 2)).toBeNull();
    expect(handleAt(undefined, { x: 0, y: 0 }, 1, 1)).toBeNull();
  });
});

describe('style presets in the user library', () => {
  it('reads no library as an empty one and refuses one it cannot read', () => {
    expect(parseLibrary(null)).toEqual({ version: 4, definitions: [], presets: [], resources: [], payloads: [] });
    expect(() => parseLibrary('{"version":5,"definitions":[],"presets":[],"resources":[],"payloads":[]}')).toThrow('Unsupported');
    expect(() => parseLibrary('{"version":4,"definitions":[],"presets":{},"resources":[],"payloads":[]}')).toThrow('Unsupported');
    expect(() => parseLibrary('{')).toThrow();
  });

  it('keeps a style once, offers it to compatible kinds newest first, and carries what it does not use', () => {
    let library = parseLibrary('{"version":3,"definitions":[{"x":1}],"presets":[{"other":true}],"resources":[],"payloads":[],"extra":"kept"}');
    const red = { ...styles.rect, color: '#ff0000' };
    library = withPreset(library, 'rect', red, 'p1');
    library = withPreset(library, 'arrow', styles.arrow, 'p2');
    library = withPreset(library, 'rect', red, 'p3');
    expect(presetsFor(library, 'ellipse').map((p) => p.id)).toEqual(['p3', 'p2']);
    expect(presetsFor(library, 'text')).toEqual([]);
    expect(library.definitions).toEqual([{ x: 1 }]);
    expect(library.presets[0]).toEqual({ other: true });
    expect(library.extra).toBe('kept');
    expect(presetsFor(withoutPreset(library, 'p3'), 'rect').map((p) => p.id)).toEqual(['p2']);
  });
});

describe('text fonts', () => {
  it('names the families of each font choice, an application font by its id', () => {
    expect(fontStack('serif')).toContain('serif');
    expect(fontStack(undefined)).toMatch(/^"Vexlo Custom"/);
    expect(fontStack('custom')).toMatch(/^"Vexlo Custom"/);
    const id = 'font:' + 'a'.repeat(64);
    expect(fontStack(id)).toBe(`"${id}", system-ui, sans-serif`);
    // Anything else never reaches the canvas's font text.
    expect(fontStack('x", 99px evil')).toBe('system-ui, sans-serif');
  });

  it('takes the text font of the editor settings', () => {
    expect(defaultStyles({ textFont: 'mono' }).text.font).toBe('mono');
    expect(defaultStyles(null).text.font).toBe('sans');
  });
});

// A context that keeps the calls made on it.
function recorder(): { ctx: CanvasRenderingContext2D; calls: [string, unknown[]][] } {
  const calls: [string, unknown[]][] = [];
  const ctx = new Proxy({}, {
    get: (_, name) => (...args: unknown[]) => void calls.push([String(name), args]),
    set: () => true,
  }) as unknown as CanvasRenderingContext2D;
  return { ctx, calls };
}

describe("the user's own arrow picture", () => {
  const arrow = (head: string): Annotation => ({ kind: 'arrow', a: { x: 10, y: 20 }, b: { x: 110, y: 20 }, style: { ...styles.arrow, head } });
  const picture = { image: { picture: true } as unknown as CanvasImageSource, width: 200, height: 50 };
  afterEach(() => setCustomArrow(null));

  it('is laid along the arrow from tail to tip, its height in proportion', () => {
    setCustomArrow(picture);
    const { ctx, calls } = recorder();
    drawAnnotation(ctx, arrow('custom'), picture.image, 400, 300);
    expect(calls).toContainEqual(['translate', [10, 20]]);
    expect(calls).toContainEqual(['rotate', [0]]);
    expect(calls).toContainEqual(['drawImage', [picture.image, 0, -12.5, 100, 25]]);
    expect(calls.some(([name]) => name === 'stroke')).toBe(false);
    // Selected and hit over the whole picture, turned about the same centre.
    expect(bounds(arrow('custom'))).toEqual({ x: 10, y: 7.5, width: 100, height: 25 });
    expect(centre(arrow('custom'))).toEqual(centre(arrow('classic')));
  });

  it('draws as a classic arrow while there is none, and only for the custom head', () => {
    const { ctx, calls } = recorder();
    drawAnnotation(ctx, arrow('custom'), picture.image, 400, 300);
    expect(calls.some(([name]) => name === 'drawImage')).toBe(false);
    expect(calls.filter(([name]) => name === 'fill')).toHaveLength(1);
    setCustomArrow(picture);
    const again = recorder();
    drawAnnotation(again.ctx, arrow('double'), picture.image, 400, 300);
    expect(again.calls.some(([name]) => name === 'drawImage')).toBe(false);
    expect(again.calls.filter(([name]) => name === 'fill')).toHaveLength(2);
  });

  it('takes a picture with no size of its own as four times as long as high', () => {
    expect(pictureSize({ width: 0, height: 0 })).toEqual({ width: 400, height: 100 });
    expect(pictureSize({ width: 30, height: 60 })).toEqual({ width: 30, height: 60 });
  });
});

describe('elements in the user library', () => {
  const library = () => parseLibrary('{"version":4,"definitions":[{"x":1}],"presets":[],"resources":[],"payloads":[],"extra":"kept"}');
  const callout: Annotation = { kind: 'speech', x: 300, y: 200, width: 120, height: 60, text: 'Hi', style: styles.speech, angle: 0.25 };

  it('keeps layers with their box at the origin and places them centred where asked', () => {
    const kept = withElement(library(), [rect(100, 50, 40, 20), callout], 'Pair', 'e1');
    expect(kept.definitions[0]).toEqual({ x: 1 });
    expect(kept.extra).toBe('kept');
    const [element] = elementsOf(kept);
    expect(element).toMatchObject({ id: 'e1', name: 'Pair', width: 320, height: 210 });
    expect(bounds(element.layers[0])).toMatchObject({ x: 0, y: 0 });
    const placed = placedElement(element, { x: 1000, y: 500 });
    expect(bounds(placed[0])).toMatchObject({ x: 840, y: 395, width: 40, height: 20 });
    expect(placed[1]).toMatchObject({ kind: 'speech', x: 1040, y: 545, text: 'Hi', angle: 0.25 });
    // Placed as one change, undone as one.
    const layers = new AnnotationDoc();
    layers.addAll(placed);
    expect(layers.items).toHaveLength(2);
    expect(layers.selected).toBe(1);
    layers.undo();
    expect(layers.items).toHaveLength(0);
  });

  it('lists the newest first, drops the oldest past the limit, and removes one by its id', () => {
    let kept = library();
    for (let i = 0; i <= ELEMENT_LIMIT; i++) kept = withElement(kept, [rect(i, i)], `E${i}`, `e${i}`);
    const listed = elementsOf(kept);
    expect(listed).toHaveLength(ELEMENT_LIMIT);
    expect(listed[0].id).toBe(`e${ELEMENT_LIMIT}`);
    expect(listed.at(-1)!.id).toBe('e1');
    expect(kept.definitions[0]).toEqual({ x: 1 });
    expect(elementsOf(withoutElement(kept, 'e5')).map((e) => e.id)).not.toContain('e5');
  });

  it.each([
    ['an unknown kind', { kind: 'script' }],
    ['a style colour that is not one', { style: { ...styles.rect, color: 'red;x' } }],
    ['a coordinate that is not a number', { x: '1' }],
    ['an endless coordinate', { x: 1e308 * 10 }],
    ['a negative width', { width: -1 }],
    ['an angle past half a turn', { angle: 4 }],
  ])('reads no layer with %s', (_, change) => {
    expect(annotationOf({ ...(rect(1, 2) as unknown as Record<string, never>), ...change })).toBeNull();
  });

  it('reads every kind the tools draw, and leaves out elements it cannot read', () => {
    const kinds: Annotation[] = [
      rect(1, 2), callout,
      { kind: 'arrow', a: { x: 1, y: 2 }, b: { x: 3, y: 4 }, style: { ...styles.arrow, head: 'custom' } },
      { kind: 'freehand', points: [{ x: 1, y: 1 }, { x: 2, y: 3 }], style: styles.freehand },
      { kind: 'text', at: { x: 5, y: 6 }, text: 'Vexlo', style: styles.text },
      { kind: 'step', at: { x: 5, y: 6 }, n: 3, style: styles.step },
      { kind: 'sticker', at: { x: 5, y: 6 }, glyph: '⭐', style: styles.sticker },
    ];
    for (const a of kinds) expect(annotationOf(JSON.parse(JSON.stringify(a)))).toEqual(a);
    const text = JSON.stringify({ ...library(), definitions: [
      { kind: 'vexlo-element', id: 'bad', name: 'Bad', width: 1, height: 1, layers: [{ kind: 'rect' }] },
      { kind: 'vexlo-element', id: 'empty', name: 'Empty', width: 1, height: 1, layers: [] },
      { kind: 'vexlo-element', id: 'good', name: 'Good', width: 100, height: 50, layers: [rect(0, 0)] },
    ] });
    expect(elementsOf(parseLibrary(text)).map((e) => e.id)).toEqual(['good']);
  });
});
