// What a caption painter is handed and gives back: a cue's words, the
// look they are painted in, and the picture made of them; and the lines
// the words are broken into.

export interface CaptionStyle {
  position: 'top' | 'middle' | 'bottom';
  fontSize: number;
  color: string;
  uppercase: boolean;
  // The card behind the words: its fill, padding and corner radius in
  // pixels (the Reels look when left out).
  background?: string;
  padding?: number;
  radius?: number;
  // Drawn as the subtitle renderer draws it instead: in this font family
  // and weight, each line on a box of its own.
  look?: 'subtitle';
  fontFamily?: string;
  weight?: number;
  // The frame the picture is placed on at whole pixels, centred, its
  // bottom at `bottom`: the painter draws its words where the subtitle
  // renderer does, between those pixels.
  frame?: { width: number; bottom: number };
  // Painted in the extended look by the editor's caption painter (the
  // plain card when left out).
  extended?: ExtendedLook;
}

// An editor caption's extended look at the output's size, in output
// pixels: the font, the lines' alignment, the outline and the shadows.
export interface ExtendedLook {
  // The CSS family list the words are drawn in.
  family: string;
  weight: number;
  // The face's ascent and descent in ems, when known: the font is sized so
  // that they add up to the font size (else the canvas measures them).
  metrics?: { ascent: number; descent: number };
  align: 'left' | 'center' | 'right';
  outline: number;
  outlineColor: string;
  shadow: number;
  shadowColor: string;
  soft: { dx: number; dy: number; blur: number; color: string; opacity: number } | null;
}

export interface CueWord {
  text: string;
  featured: boolean;
  // The word opens a line of the cue's own text: its line starts here
  // whatever room the line before it has left.
  lineStart?: boolean;
  // Its own colour (its word style's, or a lit word's of a word
  // animation), over the featured and the style's colour.
  color?: string;
  // Laid out but not drawn: its room is kept, so the other words stay
  // where they are. Its box (below) is still drawn.
  hidden?: boolean;
  // Its own size (a factor of the style's) and weight.
  scale?: number;
  weight?: number;
  // The fill of a box of its own behind it.
  background?: string;
}

// Where a word lies in its picture, in pixels.
export interface WordBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Picture {
  png: string; // standard Base64 of the PNG file
  width: number;
  height: number;
  // Each word's place, in the order of the words painted (a painter may
  // leave them out).
  words?: WordBox[];
  // Where the block of lines lies, when the picture has room around it
  // (the whole picture otherwise).
  block?: WordBox;
}

export type CuePainter = (words: CueWord[], style: CaptionStyle, maxWidth: number) => Picture;

export const FEATURE_COLOR = '#ffd400';

// Lines of words that fit `maxWidth` as `measure` says, each line of the
// cue's own text starting a line.
export function wrapWords(words: CueWord[], maxWidth: number, measure: (text: string) => number): CueWord[][] {
  const lines: CueWord[][] = [];
  let line: CueWord[] = [];
  for (const w of words) {
    const tried = [...line, w].map((x) => x.text).join(' ');
    if (line.length > 0 && (w.lineStart === true || measure(tried) > maxWidth)) {
      lines.push(line);
      line = [];
    }
    line.push(w);
  }
  if (line.length > 0) lines.push(line);
  return lines;
}

// How far the box behind a word reaches past its letters, in its sizes.
export const WORD_BOX_REACH = 0.15;

// The box behind a word: over the room of its letters (`letters`), and
// WORD_BOX_REACH of the word's size past them all round.
export function fillWordBox(g: CanvasRenderingContext2D, fill: string, size: number, letters: WordBox) {
  const reach = size * WORD_BOX_REACH;
  g.fillStyle = fill;
  g.fillRect(letters.x - reach, letters.y - reach, letters.width + 2 * reach, letters.height + 2 * reach);
}

// A word's fill: its own colour, else the featured colour, else the style's.
export const wordFill = (style: CaptionStyle, w: CueWord) => w.color ?? (w.featured ? FEATURE_COLOR : style.color);
