// Reels captions as the export draws them: each cue a PNG of its words,
// placed on the output frame and timed on the exported timeline, with the
// words picked out to feature in the accent colour.
import { cuesOf, timelineWords } from '../captions/caption-cues';
import { activeSequence, type NleDocument, type Obj } from '../document/document';
import type { ReelsProject, Transcript } from './reels';
import { subtitlePainter } from '../captions/caption-subtitle-painter';
import { fillWordBox, wordFill, wrapWords, type CaptionStyle, type CuePainter, type CueWord, type Picture, type WordBox } from '../captions/cue-painting';

export { FEATURE_COLOR, wrapWords } from '../captions/cue-painting';
export type { CaptionStyle, CuePainter, CueWord, Picture, WordBox, ExtendedLook } from '../captions/cue-painting';

export const DEFAULT_CAPTION_STYLE: CaptionStyle = { position: 'bottom', fontSize: 64, color: '#ffffff', uppercase: false };

export interface TimedCue {
  id: string;
  startUs: number;
  endUs: number;
  words: CueWord[];
}

export function captionStyleOf(project: ReelsProject): CaptionStyle {
  const s = ((project.captions as Obj | undefined)?.style ?? {}) as Partial<CaptionStyle>;
  return { ...DEFAULT_CAPTION_STYLE, ...s };
}

function featuredIds(project: ReelsProject): Set<string> {
  const list = ((project.captions as Obj | undefined)?.featured ?? []) as { tokenId?: unknown }[];
  return new Set(list.map((f) => String(f.tokenId)));
}

// The cues of a timeline (a moment's own, or the working one) from the
// project's transcripts: the same grouping as the stored captions.
export function timedCues(project: ReelsProject, doc: NleDocument, maxWords = 4): TimedCue[] {
  const featured = featuredIds(project);
  const words = (Object.values(project.transcripts) as Transcript[])
    .flatMap((t) => timelineWords(doc, t))
    .sort((a, b) => a.startUs - b.startUs);
  return cuesOf(words, maxWords).map((cue) => ({
    id: cue.id,
    startUs: cue.startUs,
    endUs: cue.endUs,
    words: words
      .filter((w) => w.startUs >= cue.startUs && w.endUs <= cue.endUs && w.endUs > w.startUs)
      .map((w) => ({ text: w.token.text.trim(), featured: featured.has(w.token.id) }))
      .filter((w) => w.text),
  }));
}

// Where a picture of the cue lies on a frame of `width` × `height`.
export function placement(style: CaptionStyle, picture: Picture, width: number, height: number): { x: number; y: number } {
  const x = Math.round((width - picture.width) / 2);
  const margin = Math.round(height * 0.08);
  const y =
    style.position === 'top' ? margin : style.position === 'middle' ? Math.round((height - picture.height) / 2) : height - margin - picture.height;
  return { x, y: Math.max(0, y) };
}

// The export request's caption rasters of a timeline, one per cue that
// lies on it; a cue that ends at or before its start is left out.
export function captionRasters(project: ReelsProject, doc: NleDocument, paint: CuePainter): Obj[] {
  const seq = activeSequence(doc);
  const style = captionStyleOf(project);
  const out: Obj[] = [];
  for (const cue of timedCues(project, doc)) {
    if (cue.endUs <= cue.startUs || cue.words.length === 0) continue;
    const words = style.uppercase ? cue.words.map((w) => ({ ...w, text: w.text.toUpperCase() })) : cue.words;
    const picture = paint(words, style, Math.floor(seq.width * 0.9));
    if (picture.width > seq.width || picture.height > seq.height) continue;
    const at = placement(style, picture, seq.width, seq.height);
    out.push({
      clipId: cue.id,
      startUs: cue.startUs,
      endUs: cue.endUs,
      ageStartUs: cue.startUs,
      ageEndUs: cue.endUs,
      speed: 1,
      animation: 'fade',
      pivot: [at.x + picture.width / 2, at.y + picture.height / 2],
      rect: [at.x, at.y, picture.width, picture.height],
      png: picture.png,
    });
  }
  return out;
}

// A word's font: the style's, at the word's own size and weight.
const wordFont = (style: CaptionStyle, w: CueWord) => `${w.weight ?? 700} ${style.fontSize * (w.scale ?? 1)}px Manrope, sans-serif`;

// The page's painter, for Reels and editor captions alike: white or styled
// words on a dark rounded card, so that they read over any picture; a word
// of its own size is measured and drawn at it, its line as tall as its
// largest word, and the words' own boxes lie under every word. Editor
// captions ask for the subtitle renderer's look instead.
export const canvasPainter: CuePainter = (words, style, maxWidth) => {
  if (style.look === 'subtitle') return subtitlePainter(words, style, maxWidth);
  const canvas = document.createElement('canvas');
  const g = canvas.getContext('2d')!;
  g.font = wordFont(style, { text: '', featured: false });
  const pad = style.padding ?? Math.round(style.fontSize * 0.4);
  const lines = wrapWords(words, maxWidth - 2 * pad, (s) => g.measureText(s).width);
  const space = g.measureText(' ').width;
  const width = (w: CueWord) => ((g.font = wordFont(style, w)), g.measureText(w.text).width);
  const lineWidths = lines.map((l) => l.reduce((sum, w) => sum + width(w), 0) + space * (l.length - 1));
  const lineHeights = lines.map((l) => Math.round(style.fontSize * 1.25 * Math.max(1, ...l.map((w) => w.scale ?? 1))));
  canvas.width = Math.min(maxWidth, Math.ceil(Math.max(...lineWidths)) + 2 * pad);
  canvas.height = lineHeights.reduce((a, b) => a + b, 0) + 2 * pad;
  g.fillStyle = style.background ?? 'rgba(0, 0, 0, 0.72)';
  g.beginPath();
  g.roundRect(0, 0, canvas.width, canvas.height, style.radius ?? pad);
  g.fill();
  g.textBaseline = 'middle';
  const boxes: WordBox[] = [];
  let top = pad;
  lines.forEach((line, i) => {
    let x = (canvas.width - lineWidths[i]) / 2;
    for (const w of line) {
      const box = { x, y: top, width: width(w), height: lineHeights[i] };
      boxes.push(box);
      x += box.width + space;
    }
    top += lineHeights[i];
  });
  const placed = lines.flat().map((w, k) => [w, boxes[k]] as const);
  for (const [w, box] of placed) {
    if (w.background === undefined) continue;
    const size = style.fontSize * (w.scale ?? 1);
    fillWordBox(g, w.background, size, { ...box, y: box.y + box.height / 2 - size * 0.6, height: size * 1.2 });
  }
  for (const [w, box] of placed) {
    g.font = wordFont(style, w);
    g.fillStyle = wordFill(style, w);
    if (w.hidden !== true) g.fillText(w.text, box.x, box.y + box.height / 2);
  }
  const png = canvas.toDataURL('image/png').replace(/^data:image\/png;base64,/, '');
  return { png, width: canvas.width, height: canvas.height, words: boxes };
};
