// The words of a caption cue whose style restyles words, ready for the
// painter: broken into the lines the subtitle writer of the Compatible
// route writes, each word in its own colour, size, weight, case and box,
// and the size the cue is shrunk to so that its lines fit.
import type { Obj } from '../document/document';
import type { CueWord } from '../reels/reels-rasters';
import { captionBaseWeight, captionRows, fitStyledLines, resolveWordStyles, splitWords, subtitleFill, textLines, type NearestWeight, type WordStyle } from './caption-word-styles';

export interface StyledCue {
  words: CueWord[];
  // The factor of the style's font size the cue is drawn at.
  fontScale: number;
}

// A word as painted: its own size and weight only where the subtitle file
// gives it size tags (another scale, or another weight than the caption's).
function cueWord(text: string, s: WordStyle | undefined, baseWeight: number, lineStart: boolean): CueWord {
  const w: CueWord = { text, featured: false };
  if (lineStart) w.lineStart = true;
  if (s === undefined) return w;
  if (s.color !== undefined) w.color = s.color;
  if (Math.abs(s.scale - 1) > 1e-9 || s.weight !== baseWeight) Object.assign(w, { scale: s.scale, weight: s.weight });
  if (s.background !== undefined) w.background = subtitleFill(s.background, s.backgroundOpacity);
  return w;
}

// The weight words not restyled are compared with: the caption's base
// weight when the style gives one, else 600.
const baseWeight = (style: Obj, nearest: NearestWeight) => ('fontWeight' in style ? nearest(captionBaseWeight(style)) : 600);

// The cue's painted words and size for its trimmed text `shown` and its
// identifier, at the style's font size and line width in sequence pixels,
// each weight the font's `nearest`; null when the style restyles no word.
// A text `override` is shown in its own lines instead, restyled by itself
// (never by rules of the cue), at the size the cue's own text fits at.
export function styledCue(style: Obj, cueId: string, shown: string, fontSize: number, limit: number,
                          nearest: NearestWeight = (w) => w, override: string | null = null): StyledCue | null {
  const styles = resolveWordStyles(style, override === null ? cueId : null, splitWords(override ?? shown), nearest);
  if (styles === null) return null;
  const upper = (text: string) => (style.uppercase === true ? text.toUpperCase() : text);
  const base = baseWeight(style, nearest);
  if (override !== null) {
    const fit = fitStyledLines(upper(shown), fontSize, limit, captionRows(style), []);
    let k = 0;
    const words = textLines(upper(override)).flatMap((line) =>
      splitWords(line).map((word, j) => {
        const s = styles[k];
        return cueWord(s?.uppercase ? word.toUpperCase() : word, s, base, k++ > 0 && j === 0);
      }),
    );
    return { words, fontScale: fit.scale };
  }
  const fit = fitStyledLines(upper(shown), fontSize, limit, captionRows(style), styles);
  const words = fit.lines.flatMap((line, n) =>
    splitWords(line.text).map((word, j) => cueWord(word, styles[line.words[j]], base, n > 0 && j === 0)),
  );
  return { words, fontScale: fit.scale };
}
