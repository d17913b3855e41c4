// The preview's picture drawn by the program with the export's own
// compositor at the preview's size, so the editor shows what the export
// will write: background, card, shadows, zoom, cursor, overlays, captions.
// The frame comes back as bytes, which the page's process takes as shared
// memory in one copy.
import type { NleDocument } from '../document/document';
import type { CommandName } from '../../bridge';
import { errorText } from '../../shared/error-text';

// The reply: width and height (32-bit), the frame's time in µs (64-bit),
// a word of flags (32-bit), little-endian, then the RGBA rows.
const HEAD_BYTES = 20;
// The flag of a played frame drawn from the nearest document the program's
// compositor draws, for a document it refuses: the light frame, shown with
// the mark until the exact one is drawn on a pause.
const NEAREST = 1;
// Paints remembered to judge whether playback keeps up.
const TIMED_PAINTS = 8;
// The program's answer to a played frame not drawn by the time it was due:
// this frame is the page's simplified one, and the next is asked again.
const LATE = 'NLE_PREVIEW_LATE';
// The program's answer to an ask a newer one replaced before it was drawn:
// the newer ask's paint shows the picture, this one shows nothing.
const SUPERSEDED = 'NLE_PREVIEW_SUPERSEDED';

export interface NativeFrame {
  width: number;
  height: number;
  timeUs: number;
  rgba: Uint8ClampedArray<ArrayBuffer>;
  // Drawn from the nearest document the compositor draws (NEAREST above).
  nearest?: boolean;
}

export type RawInvoke = (command: CommandName, bytes: Uint8Array) => Promise<unknown>;

// The caption pictures a frame at this size carries, as the JSON text of
// the request's `captionRasters`; null when there are none to send.
export type CaptionPictures = (doc: NleDocument, width: number, height: number) => Promise<string | null>;

export function parseNativeFrame(body: unknown): NativeFrame | null {
  if (!(body instanceof ArrayBuffer) || body.byteLength < HEAD_BYTES) return null;
  const head = new DataView(body, 0, HEAD_BYTES);
  const width = head.getUint32(0, true);
  const height = head.getUint32(4, true);
  const timeUs = Number(head.getBigUint64(8, true));
  if (width === 0 || height === 0 || body.byteLength !== HEAD_BYTES + width * height * 4) return null;
  const frame: NativeFrame = { width, height, timeUs, rgba: new Uint8ClampedArray(body, HEAD_BYTES) };
  if ((head.getUint32(16, true) & NEAREST) !== 0) frame.nearest = true;
  return frame;
}

// Which renderer a frame is asked of (the proxies' or the sources') and
// whether the page plays.
interface Ask {
  light: boolean;
  playing: boolean;
}

// What the preview shows: the exact frame, or why it is simplified.
export type NativeAnswer = { frame: NativeFrame } | { refused: string } | { superseded: true };

export class NativeFrames {
  private readonly times: number[] = [];
  // The document state the program last refused to draw, whether it was
  // refused a played frame or a paused one, and its refusal: it is not
  // asked again at that pace until the document changes. A played frame is
  // drawn apart from a paused one (a run of the graph from ahead of the
  // playhead, the nearest document's plan), so its refusal never stands for
  // the paused frame, which is asked once itself.
  private refused: { key: string; playing: boolean; text: string } | null = null;

  constructor(
    private readonly invokeRaw: RawInvoke,
    private readonly projectPath: () => string = () => '',
    private readonly captions: CaptionPictures = async () => null,
  ) {}

  // The document state a refusal holds for: its revision, the size and
  // the caption pictures sent (a caption document read only after the
  // first frame was refused gives pictures, and the frame is asked again).
  private stateKey(doc: NleDocument, width: number, height: number, pictures: string | null): string {
    return `${doc.id}@${doc.revision}:${doc.activeSequenceId}:${width}x${height}:${pictures?.length ?? -1}`;
  }

  // The request's bytes: the pictures' text, kept whole between frames, is
  // joined to the rest as it is rather than written out again each frame.
  // A frame asked while playing says so: the program then draws the frames
  // after it ahead, which it does not for a paused frame (most often the
  // next ask is another jump).
  private ask(doc: NleDocument, timeUs: number, width: number, height: number, how: Ask, pictures: string | null): Uint8Array {
    const fields: Record<string, unknown> = { document: doc, sequenceId: doc.activeSequenceId, timeUs, width, height };
    if (how.light) fields.light = true;
    if (how.playing) fields.playing = true;
    fields.projectPath = this.projectPath();
    const text = JSON.stringify(fields);
    return new TextEncoder().encode(pictures === null ? text : `${text.slice(0, -1)},"captionRasters":${pictures}}`);
  }

  async frame(doc: NleDocument, timeUs: number, width: number, height: number, playing = false): Promise<NativeAnswer> {
    // Painting the captions anew is no part of the frame's own time.
    const pictures = await this.captions(doc, width, height).catch(() => null);
    const key = this.stateKey(doc, width, height, pictures);
    if (this.refused?.key === key && this.refused.playing === playing) return { refused: this.refused.text };
    const start = performance.now();
    try {
      const frame = parseNativeFrame(await this.invokeRaw('nle_render_preview_frame', this.ask(doc, timeUs, width, height, { light: false, playing }, pictures)));
      if (!frame) throw new Error('the preview frame could not be read');
      this.time(performance.now() - start);
      return { frame };
    } catch (error) {
      const text = errorText(error);
      if (text === LATE) return { refused: '' };
      if (text === SUPERSEDED) return { superseded: true };
      this.refused = { key, playing, text };
      return { refused: text };
    }
  }

  // A scrubbing frame drawn as the exact one is but from the package's
  // proxies, which decode a jump many times faster; null when there is no
  // proxy yet or the program cannot draw one (the exact frame is asked then).
  async light(doc: NleDocument, timeUs: number, width: number, height: number, playing = false): Promise<NativeFrame | null> {
    const pictures = await this.captions(doc, width, height).catch(() => null);
    if (this.refused?.key === this.stateKey(doc, width, height, pictures)) return null;
    try {
      return parseNativeFrame(await this.invokeRaw('nle_render_preview_frame', this.ask(doc, timeUs, width, height, { light: true, playing }, pictures)));
    } catch {
      return null;
    }
  }

  // Whether the latest exact frames came within `budgetMs` each on average:
  // playing on with them keeps the frame rate. Judged only once eight came:
  // the first of a play is drawn before the program draws any ahead.
  keepsUp(budgetMs: number): boolean {
    if (this.times.length < TIMED_PAINTS) return true;
    return this.times.reduce((a, b) => a + b, 0) / this.times.length <= budgetMs;
  }

  // Playback shows simplified frames while the exact ones are too slow; one
  // exact frame now and then tells when they keep up again.
  forget(): void {
    this.times.length = 0;
  }

  private time(ms: number): void {
    this.times.push(ms);
    if (this.times.length > TIMED_PAINTS) this.times.shift();
  }
}
