import { describe, expect, it } from 'vitest';
import {
  AnnotationDoc,
  bounds,
  centre,
  defaultStyles,
  handlesOf,
  resizedTo,
  scaled,
  turned,
  turnedAbout,
  type Annotation,
} from '../src/annotate/annotations';

const style = defaultStyles(null).rect;
const rect = (x: number, y: number, width: number, height: number): Annotation => ({ kind: 'rect', x, y, width, height, style });
const close = (a: { x: number; y: number }, b: { x: number; y: number }) => {
  expect(a.x).toBeCloseTo(b.x, 6);
  expect(a.y).toBeCloseTo(b.y, 6);
};

describe('turning and resizing annotations', () => {
  it('turns the kinds that turn, within a half turn either way, and leaves effects upright', () => {
    expect(turned(rect(0, 0, 10, 10), Math.PI / 6).angle).toBeCloseTo(Math.PI / 6);
    expect(turned(rect(0, 0, 10, 10), (3 * Math.PI) / 2).angle).toBeCloseTo(-Math.PI / 2);
    const blur: Annotation = { kind: 'blur', x: 0, y: 0, width: 10, height: 10, style };
    expect(turned(blur, 1)).toBe(blur);
  });

  it('stretches every kind from one box to another', () => {
    const from = { x: 0, y: 0, width: 10, height: 20 };
    const to = { x: 5, y: 5, width: 20, height: 40 };
    expect(scaled(rect(0, 0, 10, 20), from, to)).toMatchObject({ x: 5, y: 5, width: 20, height: 40 });
    const arrow: Annotation = { kind: 'arrow', a: { x: 0, y: 0 }, b: { x: 10, y: 20 }, style };
    expect(scaled(arrow, from, to)).toMatchObject({ a: { x: 5, y: 5 }, b: { x: 25, y: 45 } });
    const text: Annotation = { kind: 'text', at: { x: 0, y: 0 }, text: 'Vexlo', style: { ...style, size: 30 } };
    expect((scaled(text, from, to) as Extract<Annotation, { kind: 'text' }>).style.size).toBe(60);
  });

  it('keeps the top-left corner where it was on screen when a turned box is resized', () => {
    const turnedRect = turned(rect(100, 100, 80, 40), Math.PI / 6);
    const before = turnedAbout({ x: 100, y: 100 }, centre(turnedRect), Math.PI / 6);
    const bigger = resizedTo(turnedRect, 160, 60);
    expect(bounds(bigger)).toMatchObject({ width: 160, height: 60 });
    const b = bounds(bigger);
    close(turnedAbout({ x: b.x, y: b.y }, centre(bigger), Math.PI / 6), before);
    expect(bigger.angle).toBeCloseTo(Math.PI / 6);
  });

  it('finds a turned annotation where it is drawn, not where its upright box would be', () => {
    const doc = new AnnotationDoc();
    doc.add(turned(rect(0, 0, 100, 10), Math.PI / 2));  // now a tall bar about (50, 5)
    expect(doc.hit({ x: 50, y: 45 }, 0)).toBe(0);
    expect(doc.hit({ x: 95, y: 5 }, 0)).toBe(-1);
  });

  it('places the handles on the turned frame', () => {
    const a = turned(rect(0, 0, 20, 20), Math.PI / 2);
    const h = handlesOf(a, 4, 22);
    close(h.resize, { x: -4, y: 24 });
    close(h.turn, { x: 46, y: 10 });
  });
});
