// Captions in an extended style painted as the subtitles draw them: the
// lines of the text block aligned left, centred or right, in the style's
// font and weight, over the box when there is one, over it each restyled
// word's own box, under the words the soft shadow, then the hard shadow
// down and right, then the outline and the fill. As in the subtitles, the
// font size is the height of the font's ascent and descent together (not
// of its em), a word of its own size is that much larger or smaller, each
// line is as high as its largest word, and the box is square, padded all
// round. The picture leaves room around the block for the box, the
// outline and the shadows alike, whichever of them a paint leaves out, so
// every picture of one cue has one size and its block one place.
import { canvasPainter } from '../reels/reels-rasters';
import { fillWordBox, wordFill, wrapWords, type CaptionStyle, type CuePainter, type CueWord, type ExtendedLook, type Picture, type WordBox } from './cue-painting';

// Far enough left of the picture that a word drawn there shows only its
// shadow, thrown back over the picture by the shadow's offset.
const AWAY = 100_000;

const rgba = (hex: string, alpha: number) => {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
};

// The room kept around the text block on every side.
function margin(look: ExtendedLook, pad: number): number {
  const soft = look.soft ? Math.max(Math.abs(look.soft.dx), Math.abs(look.soft.dy)) + 2 * look.soft.blur : 0;
  return Math.ceil(Math.max(pad, look.outline + look.shadow, soft)) + 1;
}

interface Placed {
  word: CueWord;
  font: string;
  x: number;
  y: number;
}

function drawLayers(g: CanvasRenderingContext2D, placed: Placed[], look: ExtendedLook, fill: (w: CueWord) => string) {
  const shown = placed.filter((p) => p.word.hidden !== true);
  if (look.soft) {
    g.save();
    g.shadowColor = rgba(look.soft.color, look.soft.opacity);
    // The canvas blurs with a deviation of half its value.
    g.shadowBlur = 2 * look.soft.blur;
    g.shadowOffsetX = AWAY + look.soft.dx;
    g.shadowOffsetY = look.soft.dy;
    g.fillStyle = '#000';
    for (const p of shown) {
      g.font = p.font;
      g.fillText(p.word.text, p.x - AWAY, p.y);
    }
    g.restore();
  }
  const outlined = (dx: number, colour: string | null) => {
    g.lineJoin = 'round';
    g.lineWidth = 2 * look.outline;
    for (const p of shown) {
      g.font = p.font;
      if (look.outline > 0) {
        g.strokeStyle = colour ?? look.outlineColor;
        g.strokeText(p.word.text, p.x + dx, p.y + dx);
      }
      g.fillStyle = colour ?? fill(p.word);
      g.fillText(p.word.text, p.x + dx, p.y + dx);
    }
  };
  if (look.shadow > 0) outlined(look.shadow, look.shadowColor);
  outlined(0, null);
}

// The em size at which the font's ascent and descent together measure
// `size`, and its ascent there.
function emOf(g: CanvasRenderingContext2D, look: ExtendedLook, size: number): { em: number; ascent: number } {
  g.font = `${look.weight} 100px ${look.family}`;
  const m = g.measureText('Hg');
  const [ascent, descent] = look.metrics ? [look.metrics.ascent * 100, look.metrics.descent * 100] : [m.fontBoundingBoxAscent, m.fontBoundingBoxDescent];
  const height = ascent + descent;
  // A font that tells no height: the usual fifth above the em.
  if (!(height > 0)) return { em: size / 1.2, ascent: size * 0.8 };
  return { em: (size * 100) / height, ascent: (size * ascent) / height };
}

// A line's height in font sizes: its largest word's; the spaces between
// its words are of the caption's own size, so a line of several words is
// never lower than the caption's.
const lineScale = (line: CueWord[]) => Math.max(line.length > 1 ? 1 : 0, ...line.map((w) => w.scale ?? 1));

export function paintExtended(words: CueWord[], style: CaptionStyle, look: ExtendedLook, maxWidth: number): Picture {
  const canvas = document.createElement('canvas');
  const g = canvas.getContext('2d')!;
  const { em, ascent } = emOf(g, look, style.fontSize);
  const fontOf = (w: CueWord | null) => `${w?.weight ?? look.weight} ${em * (w?.scale ?? 1)}px ${look.family}`;
  g.font = fontOf(null);
  const pad = style.padding ?? 0;
  const lines = wrapWords(words, maxWidth - 2 * pad, (s) => g.measureText(s).width);
  const space = g.measureText(' ').width;
  const width = (w: CueWord) => ((g.font = fontOf(w)), g.measureText(w.text).width);
  const widths = lines.map((l) => l.reduce((sum, w) => sum + width(w), 0) + space * (l.length - 1));
  const heights = lines.map((l) => style.fontSize * lineScale(l));
  const block = { width: Math.ceil(Math.max(0, ...widths)), height: Math.ceil(heights.reduce((a, b) => a + b, 0)) };
  const m = margin(look, pad);
  canvas.width = block.width + 2 * m;
  canvas.height = block.height + 2 * m;
  if (style.background) {
    g.fillStyle = style.background;
    g.fillRect(m - pad, m - pad, block.width + 2 * pad, block.height + 2 * pad);
  }
  g.textBaseline = 'alphabetic';
  const placed: Placed[] = [];
  const boxes: WordBox[] = [];
  let top = m;
  lines.forEach((line, i) => {
    const free = block.width - widths[i];
    let x = m + (look.align === 'left' ? 0 : look.align === 'center' ? free / 2 : free);
    const baseline = top + ascent * lineScale(line);
    for (const w of line) {
      const box = { x, y: top, width: width(w), height: heights[i] };
      placed.push({ word: w, font: fontOf(w), x, y: baseline });
      boxes.push(box);
      // The word's own box reaches past its letters' height at its size.
      const s = w.scale ?? 1;
      if (w.background !== undefined) fillWordBox(g, w.background, style.fontSize * s, { ...box, y: baseline - ascent * s, height: style.fontSize * s });
      x += box.width + space;
    }
    top += heights[i];
  });
  drawLayers(g, placed, look, (w) => wordFill(style, w));
  const png = canvas.toDataURL('image/png').replace(/^data:image\/png;base64,/, '');
  return { png, width: canvas.width, height: canvas.height, words: boxes, block: { x: m, y: m, ...block } };
}

// The editor's caption painter: a style with an extended look painted in
// it, any other on the plain card.
export const captionPainter: CuePainter = (words, style, maxWidth) =>
  style.extended ? paintExtended(words, style, style.extended, maxWidth) : canvasPainter(words, style, maxWidth);
