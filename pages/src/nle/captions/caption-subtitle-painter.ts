// The editor captions' painter: the words as the Compatible route's
// subtitle renderer draws them, so that a preview and either export show
// one caption. The font is asked for by the name the subtitle file gives,
// so both resolve it through the same font configuration; a size is the
// font's whole height (ascent and descent) rather than its em; each line
// has an opaque box of its own, its glyphs' extents grown by the padding,
// and the lines stack at their largest word's size from the last line's
// bottom up.
import { fillWordBox, WORD_BOX_REACH, wordFill, wrapWords, type CaptionStyle, type CueWord, type Picture, type WordBox } from './cue-painting';

// The subtitle font's ascent and whole height in ems, as the subtitle
// renderer sizes it: Arial's, which the sans serifs it resolves to here
// share (the canvas's own font box adds the line gap, in ways of its own).
const ARIAL = { ascent: 1854 / 2048, height: 2288 / 2048 };

// Words are measured and drawn this many times larger and scaled down, so
// that their advances are the font's, not rounded to the canvas's pixels
// at a caption's small size, as the subtitle renderer keeps them.
const FINE = 8;

// Where the lines' centre and the box's bottom lie in the picture: where
// the frame's centre and the box's bottom fall once the picture is placed
// at whole pixels, or the picture's middle and foot.
function anchorIn(canvas: HTMLCanvasElement, frame: { width: number; bottom: number } | undefined) {
  if (frame === undefined) return { centre: canvas.width / 2, bottom: canvas.height };
  const x = Math.round((frame.width - canvas.width) / 2);
  const y = Math.round(frame.bottom - canvas.height);
  return { centre: frame.width / 2 - x, bottom: frame.bottom - y };
}

interface Placed {
  word: CueWord;
  x: number;
  width: number;
  size: number;
}

export function subtitlePainter(words: CueWord[], style: CaptionStyle, maxWidth: number): Picture {
  const canvas = document.createElement('canvas');
  const g = canvas.getContext('2d')!;
  // The subtitle file does not ask for kerning, and its renderer kerns
  // only when asked.
  g.fontKerning = 'none';
  const family = style.fontFamily ?? 'Arial';
  const baseWeight = style.weight ?? 700;
  const metrics = ARIAL;
  const sizeOf = (w: CueWord) => style.fontSize * (w.scale ?? 1);
  const font = (w: CueWord) => `${w.weight ?? baseWeight} ${(FINE * sizeOf(w)) / metrics.height}px ${family}`;
  const measure = (text: string) => g.measureText(text).width / FINE;
  const advance = (w: CueWord) => ((g.font = font(w)), measure(w.text));
  const pad = style.padding ?? style.fontSize / 4;
  g.font = font({ text: '', featured: false });
  const space = measure(' ');
  const lines = wrapWords(words, maxWidth - 2 * pad, measure);
  const laid = lines.map((line) => {
    let x = 0;
    return line.map((word): Placed => {
      const p = { word, x, width: advance(word), size: sizeOf(word) };
      x += p.width + space;
      return p;
    });
  });
  const lineWidth = (l: Placed[]) => l[l.length - 1].x + l[l.length - 1].width;
  const lineSize = (l: Placed[]) => Math.max(...l.map((p) => p.size));
  const reach = Math.max(pad, ...laid.flat().filter((p) => p.word.background !== undefined).map((p) => p.size * WORD_BOX_REACH));
  const blockHeight = laid.reduce((sum, l) => sum + lineSize(l), 0);
  // A pixel more each way for the words' place between pixels.
  const slack = style.frame === undefined ? 0 : 1;
  canvas.width = Math.min(maxWidth, Math.ceil(Math.max(...laid.map(lineWidth)) + 2 * reach) + 2 * slack);
  canvas.height = Math.ceil(reach + blockHeight + pad) + slack;
  const { centre, bottom } = anchorIn(canvas, style.frame);
  // The last line's bottom lies the padding above the box's bottom.
  let top = bottom - pad - blockHeight;
  const rows = laid.map((l) => {
    const row = { left: centre - lineWidth(l) / 2, top, baseline: top + lineSize(l) * metrics.ascent / metrics.height, size: lineSize(l) };
    top += row.size;
    return row;
  });
  const glyphBox = (x: number, width: number, baseline: number, size: number, grow: number) =>
    [x - grow, baseline - size * metrics.ascent / metrics.height - grow, width + 2 * grow, size + 2 * grow] as const;
  // One fill per line: a line's glyph boxes merge, the boxes of two lines
  // that overlap darken where they do.
  g.fillStyle = style.background ?? 'rgba(0, 0, 0, 0.72)';
  laid.forEach((l, i) => {
    g.beginPath();
    for (const [k, p] of l.entries()) {
      g.rect(...glyphBox(rows[i].left + p.x, p.width, rows[i].baseline, p.size, pad));
      if (k + 1 < l.length) g.rect(...glyphBox(rows[i].left + p.x + p.width, space, rows[i].baseline, style.fontSize, pad));
    }
    g.fill();
  });
  laid.forEach((l, i) => {
    for (const p of l) {
      if (p.word.background === undefined) continue;
      const [x, y, width, height] = glyphBox(rows[i].left + p.x, p.width, rows[i].baseline, p.size, 0);
      fillWordBox(g, p.word.background, p.size, { x, y, width, height });
    }
  });
  g.textBaseline = 'alphabetic';
  const boxes: WordBox[] = [];
  laid.forEach((l, i) => {
    for (const p of l) {
      boxes.push({ x: rows[i].left + p.x, y: rows[i].top, width: p.width, height: rows[i].size });
      if (p.word.hidden === true) continue;
      g.font = font(p.word);
      g.fillStyle = wordFill(style, p.word);
      g.save();
      g.scale(1 / FINE, 1 / FINE);
      g.fillText(p.word.text, FINE * (rows[i].left + p.x), FINE * rows[i].baseline);
      g.restore();
    }
  });
  const png = canvas.toDataURL('image/png').replace(/^data:image\/png;base64,/, '');
  return { png, width: canvas.width, height: canvas.height, words: boxes };
}
