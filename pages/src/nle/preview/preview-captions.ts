// The caption pictures of the preview's frame request: painted as the
// export paints them, at the preview's size, so the program's compositor
// draws the captions in the preview as it will in the file. Painting every
// cue takes far longer than a frame, so the pictures are kept, as the JSON
// text the request carries, for the caption content they were painted from
// (the shown caption clips with their styles, their cues, the sequence and
// the size) and painted again only when that content changes.
import { activeSequence, sequenceTracks, type NleDocument } from '../document/document';
import { editorCaptionRasters, shownCaptionClips, type CueReader, type OutputSize } from '../export/export-captions';
import type { Cue } from '../captions/captions';
import type { CuePainter } from '../reels/reels-rasters';
import type { CaptionFonts } from '../captions/caption-fonts';

export class PreviewCaptions {
  private kept: { key: string; text: Promise<string | null> } | null = null;

  constructor(
    private readonly read: CueReader,
    private readonly paint: CuePainter,
    private readonly fonts?: CaptionFonts,
  ) {}

  // The request's `captionRasters` as JSON text; null for a document
  // without caption tracks and for captions the compositor cannot draw as
  // the export would (the program then refuses the caption track, and the
  // preview says why it is simplified).
  async json(doc: NleDocument, size: OutputSize): Promise<string | null> {
    if (!sequenceTracks(doc).some((t) => t.kind === 'caption')) return null;
    const shown = shownCaptionClips(doc);
    const cues = await Promise.all(shown.map(({ path }) => this.read(path).catch((): Cue[] | null => null)));
    const seq = activeSequence(doc);
    const key = JSON.stringify([size.width, size.height, seq.width, seq.height, seq.durationUs, shown, cues]);
    if (this.kept?.key === key) return this.kept.text;
    const byPath = new Map(shown.map(({ path }, i) => [path, cues[i]]));
    const text = editorCaptionRasters(doc, size, async (path) => byPath.get(path) ?? null, this.paint, this.fonts).then((rasters) =>
      rasters === null ? null : JSON.stringify(rasters),
    );
    this.kept = { key, text };
    // A painting that failed is tried again at the next ask.
    text.catch(() => {
      if (this.kept?.text === text) this.kept = null;
    });
    return text;
  }
}
