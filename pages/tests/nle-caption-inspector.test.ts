// A caption clip's look edited in the inspector as a person edits it: the
// caption effect's fields typed and committed, the inspector drawn anew
// after each edit, and the edited document exported through the
// compositor's caption pictures, which carry the look.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NleDocument, Obj } from '../src/nle/document/document';
import type { Cue } from '../src/nle/captions/captions';
import { EffectsPanel } from '../src/nle/inspector/inspector-effects';
import { CAPTION_STYLE } from '../src/nle/effects/effects-catalogue';
import { editorCaptionRasters } from '../src/nle/export/export-captions';
import type { CaptionStyle, CuePainter } from '../src/nle/reels/reels-rasters';
import { FakeElement, installFakeDocument } from './nle-fake-dom';
import { CAPTIONS, captionTrack, captioned } from './nle-caption-fixtures';

let restore: () => void;
beforeAll(() => (restore = installFakeDocument()));
afterAll(() => restore());

const CUES: Cue[] = [{ id: 'a', startUs: 1_000_000, endUs: 3_000_000, text: 'Hello Vexlo' }];
const read = async (path: string) => (path === CAPTIONS ? CUES : null);
const looks: CaptionStyle[] = [];
const painter: CuePainter = (words, style) => {
  looks.push(style);
  return { png: btoa(words.map((w) => w.text).join(' ')), width: 110, height: 80 };
};

// The inspector over a held document: a field by its key, drawn anew after each edit.
function inspector(doc: NleDocument) {
  const holder = { doc, parent: new FakeElement('div') };
  const refused: string[] = [];
  const panel = new EffectsPanel();
  const clipId = captionTrack(doc).clips[0].id;
  const draw = () => {
    holder.parent = new FakeElement('div');
    panel.render(holder.parent as unknown as HTMLElement, {
      doc: holder.doc, clipId, clipStartUs: 0, durationUs: 10_000_000, playhead: () => 0, fps: 30, language: 'en',
      edit: (apply) => {
        holder.doc = apply(holder.doc);
        draw();
      },
      seek: () => undefined, refuse: (sentence: string) => void refused.push(sentence),
    });
  };
  draw();
  const field = (key: string) => holder.parent.find((e) => e.dataset.focusKey === `e:${key}`);
  const set = (key: string, value: string | boolean) => {
    const f = field(key)!;
    if (typeof value === 'boolean') f.checked = value;
    else f.value = value;
    f.fire('change');
  };
  const style = () => (captionTrack(holder.doc).clips[0].effects as Obj[])[0].parameters as Obj;
  return { holder, field, set, style, refused };
}

describe('the caption look in the inspector', () => {
  it('offers every key of the caption style with its default', () => {
    const e = inspector(captioned());
    const shown = e.holder.parent.all().filter((r) => r.dataset.param).map((r) => r.dataset.param);
    // The extended layout's keys wait for it to be switched on.
    expect(shown).toEqual(CAPTION_STYLE.params.filter((p) => !p.when || p.key === 'bottomOffset').map((p) => p.key));
    expect([e.field('fontSize')!.value, e.field('textColor')!.value, e.field('maxWidth')!.value]).toEqual(['48', '#ffffff', '0.72']);
    e.set('extendedStyle', true);
    for (const key of ['positionX', 'positionY', 'fontFamily', 'outlineWidth', 'shadowEnabled']) expect([key, !!e.field(key)]).toEqual([key, true]);
    expect(e.field('bottomOffset')).toBeUndefined();
    e.set('shadowEnabled', true);
    expect(e.field('shadowBlur')!.value).toBe('6');
  });

  it('changes size, colours and position, and the export draws them', async () => {
    const e = inspector(captioned());
    const edits: [string, string | boolean][] = [
      ['fontSize', '72'], ['textColor', '#ff0000'], ['backgroundColor', '#203040'],
      ['extendedStyle', true], ['horizontalAlign', 'left'], ['verticalAlign', 'top'], ['positionX', '0.1'], ['positionY', '0.2'],
    ];
    for (const [key, value] of edits) e.set(key, value);
    expect(e.style()).toEqual({
      fontSize: 72, textColor: '#ff0000', backgroundColor: '#203040', extendedStyle: true,
      horizontalAlign: 'left', verticalAlign: 'top', positionX: 0.1, positionY: 0.2,
    });
    // Drawn anew, the fields show what was stored.
    expect([e.field('fontSize')!.value, e.field('textColor')!.value, e.field('positionY')!.value]).toEqual(['72', '#ff0000', '0.2']);
    looks.length = 0;
    const rasters = await editorCaptionRasters(e.holder.doc, { width: 1920, height: 1080 }, read, painter);
    expect(looks[0]).toMatchObject({ fontSize: 72, color: '#ff0000' });
    expect(String(looks[0].background)).toContain('32, 48, 64');
    // Its top-left corner at (0.1, 0.2) of the frame: left and top aligned there.
    const [x, y] = rasters![0].rect as number[];
    expect([Math.abs(x - 192) <= 20, Math.abs(y - 216) <= 20]).toEqual([true, true]);
  });

  it('stores an emptied override as none, so every cue shows its own text', () => {
    const e = inspector(captioned({ extendedStyle: true, textOverride: 'Soon' }));
    e.set('textOverride', '');
    expect(e.style().textOverride).toBeNull();
  });

  it('takes a height past its range at the nearest end, and refuses only what is no number', () => {
    const cases: [string, number | undefined][] = [['0.5', 0.45], ['-1', 0], ['0.2', 0.2], ['0.45', 0.45]];
    for (const [typed, stored] of cases) {
      const e = inspector(captioned());
      e.set('bottomOffset', typed);
      expect([typed, e.style().bottomOffset, e.refused]).toEqual([typed, stored, []]);
      expect([typed, e.field('bottomOffset')!.value]).toEqual([typed, String(stored)]);
    }
    const e = inspector(captioned());
    e.set('bottomOffset', 'high');
    expect(e.style().bottomOffset).toBeUndefined();
    expect(e.refused).toEqual(['Height above the bottom: type a number']);
  });
});
