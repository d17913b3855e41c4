// The editor workspace's preview: the exact frame the program draws, the
// light copies' frames while playing or scrubbing, and the page's
// simplified drawing while neither is there.
import {
  activeSequence, findClip, frameRateOf, frameToUs, sequenceEnd, usToFrame, type NleDocument, type Obj,
} from '../document/document';
import { timecode } from '../dom';
import { leftOutLayers, leftOutText } from '../preview/simplified-layers';
import { markKind, sayMark } from '../preview/preview-marks';
import { croppedDraw, intrinsicSize, layerCorners, type EvaluatedFrame } from '../preview/preview';
import { plainSourceTime, stillUrl, stillWidth } from '../preview/stills';
import type { NativeAnswer, NativeFrame } from '../preview/native-frame';
import { SKIPPED } from '../preview/frames-ahead';
import { playerSeconds } from '../preview/video-source';
import { shownNameOr } from '../document/shown-names';
import type { WorkspaceHost } from './workspace-host';

// What the preview's paint, its exact and light frames and its marks use of
// the workspace.
export type PreviewHost = Pick<
  WorkspaceHost,
  'canvas' | 'drawNative' | 'earlyStills' | 'exactShown' | 'exactSize' | 'exactWanted' | 'fps' | 'frames' | 'imageOf'
  | 'images' | 'isPlaying' | 'jumpedAt' | 'language' | 'lastFrame' | 'lastRefineAt' | 'lightAhead' | 'likelyStillUrls' | 'markDrawing'
  | 'markPlayedLight' | 'markSimplified' | 'mediaUrlOf' | 'native' | 'paintExact' | 'paintPlayingLight' | 'paintTicket'
  | 'painter' | 'placeMark' | 'playLight' | 'playedFrames' | 'playedShown' | 'playheadUs' | 'proxies' | 'rate' | 'refine'
  | 'refinedState' | 'refineLatest' | 'refineWanted' | 'releaseExactLayout' | 'renderClock' | 'resources' | 'restTimer' | 'session'
  | 'showExact' | 'shownFrame' | 'simplifiedLogged' | 'simplifiedMark' | 'simplifiedPaints' | 'simplifiedReason'
  | 'simplifiedVideo' | 'stills' | 'videoFrameOf' | 'videos'
>;

// Simplified playback paints between tries of an exact one.
const TRY_EXACT_EVERY = 30;
// How often a paused frame's wait looks whether playing has started.
const PLAY_STARTED_POLL_MS = 20;
// How long the playhead rests on a scrubbing frame before its exact frame is drawn.
const REFINE_AFTER_REST_MS = 200;

// Run through `painter` only: one paint at a time, the latest state next.
export async function paint(this: PreviewHost): Promise<void> {
  const doc = this.session.doc;
  const seq = activeSequence(doc);
  const rate = frameRateOf(doc);
  const at = frameToUs(usToFrame(this.playheadUs, rate), rate);
  this.renderClock();
  const scale = Math.min(1, 960 / Math.max(1, seq.width));
  const key = `${doc.id}@${doc.revision}:${doc.activeSequenceId}`;
  const frameIndex = usToFrame(this.playheadUs, rate);
  const playing = this.isPlaying();
  const native = await this.paintExact(doc, at, scale);
  // Already on screen, or no longer wanted: nothing more to paint.
  if (native === SKIPPED) return;
  if (native) {
    // A played frame shown without a mark is the export's picture, the
    // proxies' light frame of a document the compositor draws as much as an
    // exact one: the counts say what the window showed.
    if (playing) this.playedFrames.painted(frameIndex, native === 'exact' || (native === 'light' && this.simplifiedMark.hidden));
    return;
  }
  this.earlyStills.ask(this.likelyStillUrls(doc, key, at, scale));
  let frame: EvaluatedFrame;
  try {
    frame = await this.frames.frame(doc, at);
  } catch {
    this.earlyStills.clear();
    return;
  }
  this.lastFrame = { key, frame };
  // A time with nothing on it is the sequence's colour alone, which the
  // page draws as the export would; otherwise the mark names the layers
  // the drawing below leaves out.
  if (frame.layers.length === 0) this.simplifiedMark.hidden = true;
  else this.markSimplified(this.simplifiedReason, leftOutText(leftOutLayers(doc, frame.layers), this.language));
  // Every video layer's frame is sought first, so the picture is drawn at
  // once and never half from the previous time.
  const videos = await Promise.all(
    frame.layers.map((layer, slot) => this.simplifiedVideo(doc.assets[layer.assetId], layer, slot, scale)),
  );
  this.earlyStills.clear();
  this.releaseExactLayout();
  const c = this.canvas;
  c.width = Math.max(1, Math.round(seq.width * scale));
  c.height = Math.max(1, Math.round(seq.height * scale));
  const g = c.getContext('2d');
  if (!g) return;
  g.setTransform(scale, 0, 0, scale, 0, 0);
  g.fillStyle = /^#[0-9a-f]{6}$/i.test(frame.background) ? frame.background : '#000000';
  g.fillRect(0, 0, seq.width, seq.height);
  for (const [slot, layer] of frame.layers.entries()) {
    if (layer.trackKind !== 'video') continue;
    const asset = doc.assets[layer.assetId] ?? {};
    const w = typeof asset.width === 'number' ? asset.width : seq.width;
    const h = typeof asset.height === 'number' ? asset.height : seq.height;
    const corners = layerCorners(layer, w, h, seq.width, seq.height);
    g.globalAlpha = typeof layer.opacity === 'number' ? layer.opacity : 1;
    const image = videos[slot] ?? this.imageOf(asset);
    if (image && (!(image instanceof HTMLImageElement) || (image.complete && image.naturalWidth > 0))) {
      const m = layer.matrix.map((v) => (typeof v === 'number' ? v : 0));
      g.save();
      g.transform(m[0], m[3], m[1], m[4], m[2] + seq.width / 2, m[5] + seq.height / 2);
      const [iw, ih] = intrinsicSize(image);
      const part = croppedDraw(layer, w, h, iw || w, ih || h);
      if (part) {
        const { source: s, target: t } = part;
        g.drawImage(image, s.x, s.y, s.w, s.h, t.x, t.y, t.w, t.h);
      }
      g.restore();
    } else {
      g.beginPath();
      corners.forEach(([x, y], i) => (i === 0 ? g.moveTo(x, y) : g.lineTo(x, y)));
      g.closePath();
      g.fillStyle = 'rgba(101, 95, 232, 0.35)';
      g.fill();
      g.strokeStyle = '#8d88ff';
      g.lineWidth = 4;
      g.stroke();
      g.fillStyle = '#ffffff';
      g.font = '48px sans-serif';
      const name = shownNameOr(asset.name, asset.kind, this.language);
      g.fillText(`${name} · ${timecode(layer.sourceTimeUs, this.fps())}`, corners[0][0] + 24, corners[0][1] + 72);
    }
    g.globalAlpha = 1;
  }
  // Exact where no mark stands over it: the sequence's colour alone at a
  // time with nothing on it is the export's own picture.
  if (playing) this.playedFrames.painted(frameIndex, this.simplifiedMark.hidden);
}

// The frame as the export draws it, when the program can draw it in time:
// paused, always; playing, from the proxies' light copies once they are
// made, and otherwise while the exact frames keep up with the frame rate,
// with one try now and then to see whether they keep up again. Null
// leaves the page's own simplified drawing, which the mark then names.
export async function paintExact(this: PreviewHost, doc: NleDocument, at: number, scale: number): Promise<'exact' | 'light' | typeof SKIPPED | null> {
  const [width, height] = this.exactSize(activeSequence(doc), scale);
  const playing = this.isPlaying();
  if (playing) {
    const exact = await playedGraphFrame(this, doc, at, width, height);
    if (exact) return exact;
    const light = await this.paintPlayingLight(doc, at, width, height);
    if (light) return light;
  }
  if (playing && !this.native.keepsUp(1000 / Math.max(1, this.fps() * Math.abs(this.rate)))) {
    if (++this.simplifiedPaints < TRY_EXACT_EVERY) {
      this.markSimplified('');
      return null;
    }
    this.native.forget();
  }
  this.simplifiedPaints = 0;
  const ticket = ++this.paintTicket;
  const shown = exactKey(doc, width, height, at);
  // Playing shows each frame once, however many display frames it stays.
  if (playing && this.shownFrame === 'exact' && shown === this.exactShown) return SKIPPED;
  this.exactWanted = shown;
  // A jump or an edit while paused: the proxies' frame at once (of a
  // document the compositor refuses, the nearest one's), the exact one asked
  // alongside it, not after it: the stand-in costs the program a frame of
  // its own, and the exact frame, drawn on the other renderer, need not
  // wait for it. Until the exact frame comes, the picture on screen is
  // marked as drawing.
  if (!playing && shown !== this.exactShown) {
    // The picture on screen is of the state before (an undo, an edit, a
    // jump) from this moment on, not only once the stand-in is back.
    this.markDrawing();
    const standIn = this.native.light(doc, at, width, height);
    this.refine({ doc, at, width, height, ticket });
    // The stand-in is waited for while it is still wanted: playing, a newer
    // state waiting to be painted, or this state's exact frame come first
    // ends the wait. A stand-in that came late, or never, held every paint
    // after it, the page saying meanwhile that the frame of the state before
    // was the one shown.
    const exactShown = () => this.shownFrame === 'exact' && this.exactShown === shown;
    const came = await unlessPlaying(this, standIn.then((frame) => ({ frame })), exactShown);
    // Drawn already by the ask made beside the stand-in.
    if (exactShown()) return 'exact';
    if (!came) return SKIPPED;
    const light = came.frame;
    if (light) {
      this.drawNative(light);
      this.shownFrame = 'light';
      this.markDrawing();
      return 'light';
    }
    if (ticket === this.paintTicket) this.markDrawing();
  }
  const asked = playing ? this.native.frame(doc, at, width, height, true) : pausedAsk(this, shown, () => this.native.frame(doc, at, width, height));
  const answer = playing ? await asked : await unlessPlaying(this, asked);
  if (answer === null || 'superseded' in answer) return SKIPPED;
  if ('refused' in answer) {
    this.markSimplified(answer.refused);
    return null;
  }
  // Drawn already by the ask made beside the stand-in, which this one shared.
  if (!playing && this.shownFrame === 'exact' && this.exactShown === shown) return 'exact';
  this.drawNative(answer.frame);
  this.shownFrame = 'exact';
  this.exactShown = shown;
  this.showExact();
  return 'exact';
}

// Per workspace: the document state whose played light frames came from the
// nearest document (the compositor refuses it), and the played frame of it
// whose exact picture was last asked.
const refusedPlays = new WeakMap<object, { state: string; asked: string }>();

// A played frame of a document the compositor refuses, from the export's
// graph when it has drawn the frame by its time: the program runs the graph
// ahead of the playhead while it plays and answers a frame it has not drawn
// at once, as late, which the nearest document's light frame then stands
// for, with its mark. Each frame is asked once, however many display frames
// it stays; null leaves the light frame.
async function playedGraphFrame(host: PreviewHost, doc: NleDocument, at: number, width: number, height: number): Promise<'exact' | typeof SKIPPED | null> {
  const refused = refusedPlays.get(host);
  if (!refused || refused.state !== playedState(doc, width, height)) return null;
  const shown = exactKey(doc, width, height, at);
  if (host.shownFrame === 'exact' && host.exactShown === shown) return SKIPPED;
  if (refused.asked === shown) return null;
  refused.asked = shown;
  const answer = await host.native.frame(doc, at, width, height, true);
  if (!('frame' in answer)) return null;
  host.drawNative(answer.frame);
  host.shownFrame = 'exact';
  host.exactShown = shown;
  host.showExact();
  return 'exact';
}

function playedState(doc: NleDocument, width: number, height: number): string {
  return `${doc.id}@${doc.revision}:${doc.activeSequenceId}:${width}x${height}`;
}

// The document state, picture size and time an exact frame is drawn for.
function exactKey(doc: NleDocument, width: number, height: number, at: number): string {
  return `${doc.id}@${doc.revision}:${doc.activeSequenceId}:${width}x${height}@${at}`;
}

// The paused exact frame being drawn, per workspace: a paint that gave way
// to a newer one and comes back to the same state waits on the same ask
// instead of asking the program to draw it again behind itself.
const pausedAsks = new WeakMap<object, { key: string; asked: Promise<NativeAnswer> }>();

function pausedAsk(host: PreviewHost, key: string, ask: () => Promise<NativeAnswer>): Promise<NativeAnswer> {
  const known = pausedAsks.get(host);
  if (known && known.key === key) return known.asked;
  const asked = ask();
  pausedAsks.set(host, { key, asked });
  const done = () => {
    if (pausedAsks.get(host)?.asked === asked) pausedAsks.delete(host);
  };
  asked.then(done, done);
  return asked;
}

// A paused frame still drawn when playing starts (a graph's run takes a
// moment to start) is not waited for: the played frames are painted
// meanwhile, and the program answers those it has not drawn by their time
// at once, as late. Nor is one whose state a newer jump or edit replaced:
// the newer state is painted at once (its stand-in from the proxies first),
// not after the older exact frame, which the drawing mark stands over.
// `over`, when given, says the frame is no longer waited for either.
function unlessPlaying<T>(host: PreviewHost, asked: Promise<T>, over?: () => boolean): Promise<T | null> {
  return new Promise((resolve) => {
    const poll = window.setInterval(() => {
      if (!host.isPlaying() && !host.painter?.pending && !over?.()) return;
      window.clearInterval(poll);
      resolve(null);
    }, PLAY_STARTED_POLL_MS);
    void asked.then((answer) => {
      window.clearInterval(poll);
      resolve(answer);
    });
  });
}

// A played frame from the light copies: every layer drawn by the same
// compositor at the preview's size, from pictures of 540 lines instead of
// the sources' own, which costs the program a fraction of an exact frame
// (a 1080p source's frame took about 26 ms on five processors, most of a
// frame's time at 30 fps). Without a proxy the exact frames play, and the
// light ones are not asked again until playing starts again.
// Each frame is asked once, a few frames before it is due (forward at the
// frame rate), and shown once however many display frames it stays.
export async function paintPlayingLight(this: PreviewHost, doc: NleDocument, at: number, width: number, height: number): Promise<'light' | typeof SKIPPED | null> {
  if (!this.playLight) return null;
  const rate = frameRateOf(doc);
  const state = playedState(doc, width, height);
  const index = usToFrame(at, rate);
  if (this.shownFrame === 'light' && this.playedShown === `${state}@${index}`) return SKIPPED;
  const last = this.rate === 1 ? usToFrame(Math.max(0, sequenceEnd(doc) - 1), rate) : index;
  const light = await this.lightAhead.take(state, index, Math.max(index, last), (i) =>
    this.native.light(doc, frameToUs(i, rate), width, height, true),
  );
  if (light === SKIPPED) return SKIPPED;
  if (!light) {
    this.playLight = false;
    return null;
  }
  this.drawNative(light);
  this.playedShown = `${state}@${index}`;
  this.markPlayedLight(light);
  // The next frames are asked of the export's graph first.
  if (light.nearest && refusedPlays.get(this)?.state !== state) refusedPlays.set(this, { state, asked: '' });
  return 'light';
}

// A played light frame: of a document the compositor refuses it is drawn
// from the nearest one it draws (a cut for a transition it cannot fade),
// and the mark says the exact frame comes on a pause; a proxy's frame of
// any other document is the exact frame's picture, and shows none.
export function markPlayedLight(this: PreviewHost, frame: NativeFrame): void {
  if (frame.nearest) this.markSimplified('');
  else this.simplifiedMark.hidden = true;
  this.shownFrame = 'light';
}

// The exact frame for the latest scrubbing frame or stand-in. While the
// playhead moves it is asked once the playhead has rested a moment, so that
// decoding the source from its key frame never slows the scrubbing frames
// down; a jump from a playhead at rest (a click, a seek, an edit) asks it at
// once, since no scrubbing frame follows to be slowed. A press on the ruler
// and an edit are such jumps however soon they follow the one before: a
// second click 120 ms after the first waited for the rest meanwhile, its
// exact frame asked 200 ms late while the first one's went on being drawn.
// It is asked even while an older state's frame is still drawn: the program
// gives up the older ask for it, where waiting for that answer first made
// each jump wait for the one before.
export function refine(this: PreviewHost, want: { doc: NleDocument; at: number; width: number; height: number; ticket: number }): void {
  this.refineWanted = want;
  window.clearTimeout(this.restTimer);
  const now = performance.now();
  const state = `${want.doc.id}@${want.doc.revision}:${want.doc.activeSequenceId}`;
  const jumped = this.jumpedAt > this.lastRefineAt || state !== this.refinedState;
  const rested = jumped || now - this.lastRefineAt >= REFINE_AFTER_REST_MS;
  this.lastRefineAt = now;
  this.refinedState = state;
  if (rested) this.refineLatest();
  else this.restTimer = window.setTimeout(() => this.refineLatest(), REFINE_AFTER_REST_MS);
}

export function refineLatest(this: PreviewHost): void {
  const next = this.refineWanted;
  this.refineWanted = null;
  if (!next) return;
  const key = exactKey(next.doc, next.width, next.height, next.at);
  // Painted again meanwhile (the placed clip revealed, its thumbnail
  // come): the frame drawn already is the one wanted.
  if (this.shownFrame === 'exact' && this.exactShown === key) return;
  // One ask of a state's frame, shared with the paint that waits on it when
  // no stand-in came, and with a later paint of the same state.
  void pausedAsk(this, key, () => this.native.frame(next.doc, next.at, next.width, next.height)).then((answer) => {
    // A later paint of the same state and time wants this very frame: an
    // edit's stand-in is painted again by every render that follows it,
    // and dropping the frame for each would ask it again behind itself.
    const wanted = next.ticket === this.paintTicket || key === this.exactWanted;
    if (!wanted || this.isPlaying() || 'superseded' in answer) return;
    if (this.shownFrame === 'exact' && this.exactShown === key) return;
    if ('refused' in answer) {
      this.markSimplified(answer.refused);
      this.shownFrame = 'simplified';
      return;
    }
    this.drawNative(answer.frame);
    this.shownFrame = 'exact';
    this.exactShown = key;
    // The exact frame came: the stand-in's mark, and a played frame's
    // simplified mark, go with it.
    this.showExact();
  });
}

// Which picture the preview shows, for an agent waiting on the exact one;
// "drawing" while the exact frame last asked for is not on screen yet.
export function previewFrame(this: PreviewHost): string {
  return this.shownFrame === 'exact' && this.exactShown !== this.exactWanted ? 'drawing' : this.shownFrame;
}

// The simplified mark's words while it is shown.
export function previewMark(this: PreviewHost): string | null {
  return this.simplifiedMark.hidden ? null : this.simplifiedMark.textContent;
}

// The picture's size on screen, so the frame is drawn for the screen's
// pixels and shown without being scaled again: the stage inside its
// margin, fitted to the sequence's shape, in device pixels. A stage not
// laid out yet takes the page's own drawing size.
export function exactSize(this: PreviewHost, seq: { width: number; height: number }, scale: number): [number, number] {
  const stage = this.canvas.parentElement;
  const box = stage?.getBoundingClientRect();
  const margin = stage ? parseFloat(getComputedStyle(stage).getPropertyValue('--vx-space-3')) || 0 : 0;
  const ratio = window.devicePixelRatio || 1;
  const fit = box ? Math.min(((box.width - 2 * margin) * ratio) / seq.width, ((box.height - 2 * margin) * ratio) / seq.height) : 0;
  const s = fit > 0 && Number.isFinite(fit) ? fit : scale;
  // Even sides, as the export's rasters have: the preview is then a size
  // the export can be asked for too.
  const width = Math.max(2, 2 * Math.floor((seq.width * s) / 2));
  const height = Math.max(2, Math.min(2 * Math.floor((seq.height * s) / 2), 2 * Math.round((width * seq.height) / seq.width / 2)));
  return [width, height];
}

// The exact frame one to one on the screen's pixels, centred on the stage
// at whole pixels: a canvas scaled by the page would blur it.
export function drawNative(this: PreviewHost, frame: NativeFrame): void {
  const c = this.canvas;
  if (c.width !== frame.width) c.width = frame.width;
  if (c.height !== frame.height) c.height = frame.height;
  c.getContext('2d')?.putImageData(new ImageData(frame.rgba, frame.width, frame.height), 0, 0);
  const box = c.parentElement?.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const w = frame.width / ratio;
  const h = frame.height / ratio;
  c.classList.add('nle-canvas-exact');
  c.style.width = `${w}px`;
  c.style.height = `${h}px`;
  c.style.left = `${Math.round(((box?.width ?? w) - w) / 2)}px`;
  c.style.top = `${Math.round(((box?.height ?? h) - h) / 2)}px`;
  this.placeMark();
}

// The page's own drawing fills the stage as the stylesheet lays it out.
export function releaseExactLayout(this: PreviewHost): void {
  const c = this.canvas;
  if (!c.classList.contains('nle-canvas-exact')) return;
  c.classList.remove('nle-canvas-exact');
  for (const p of ['width', 'height', 'left', 'top']) c.style.removeProperty(p);
}

// The preview's mark: simplified, the program's refusal when there is
// one, and what the page's drawing leaves out once its frame is known.
// The mark says it in one plain sentence; the program's words go to the log.
export function markSimplified(this: PreviewHost, reason: string, leftOut = ''): void {
  this.shownFrame = 'simplified';
  this.simplifiedReason = reason;
  const named = [reason, leftOut].filter(Boolean).join('; ');
  if (named && named !== this.simplifiedLogged) console.warn(`simplified preview: ${named}`);
  this.simplifiedLogged = named;
  sayMark(this.simplifiedMark, markKind(reason), this.language);
  this.simplifiedMark.hidden = false;
  this.placeMark();
}

// The layer's video at its source time, or null when it cannot be shown
// (then the preview draws the layer's outline): the program's still
// picture of that exact frame, the player when there is none. Playing
// asks for the next picture each time, which the program decodes onward
// from the last one instead of seeking as the player would.
export async function videoFrameOf(
  this: PreviewHost,
  asset: Obj | undefined,
  layer: EvaluatedFrame['layers'][number],
  slot: number,
  scale: number,
): Promise<HTMLVideoElement | HTMLCanvasElement | null> {
  if (!asset || asset.kind !== 'video' || layer.trackKind !== 'video') return null;
  await this.proxies.answered(String(asset.id));
  const url = this.mediaUrlOf(asset);
  if (!url) return null;
  const width = stillWidth(layer.matrix, typeof asset.width === 'number' ? asset.width : 1920, scale);
  const still = await this.earlyStills.take(stillUrl(url, layer.sourceTimeUs, width, slot));
  if (still === 'superseded') return null;
  const shown = still && this.stills.show(slot, still);
  if (shown) return shown;
  const source = this.videos.get(url, slot);
  return (await source.frameAt(playerSeconds(layer.sourceTimeUs))) ? source.video : null;
}

// A source the program found gone is drawn as the offline picture (the
// layer's outline and name), never from a picture the page still holds of
// the file: that would be its last frame, shown as if it played on.
export function simplifiedVideo(
  this: PreviewHost,
  asset: Obj | undefined,
  layer: EvaluatedFrame['layers'][number],
  slot: number,
  scale: number,
): Promise<HTMLVideoElement | HTMLCanvasElement | null> {
  if (markKind(this.simplifiedReason) === 'offline') return Promise.resolve(null);
  return this.videoFrameOf(asset, layer, slot, scale);
}

export function mediaUrlOf(this: PreviewHost, asset: Obj): string | undefined {
  const path = String((asset.location as Obj | null)?.path ?? '');
  return this.proxies.url(String(asset.id)) ?? this.resources.get(path);
}

// The stills this paint will likely need, known before its evaluation: the
// last frame's video layers, where the same clips still cover the time and
// the document says their source time. Its layout then confirms each one.
export function likelyStillUrls(this: PreviewHost, doc: NleDocument, key: string, at: number, scale: number): string[] {
  const last = this.lastFrame;
  if (!last || last.key !== key) return [];
  const urls: string[] = [];
  for (const [slot, layer] of last.frame.layers.entries()) {
    const asset = doc.assets[layer.assetId];
    if (!asset || asset.kind !== 'video' || layer.trackKind !== 'video') continue;
    const clip = findClip(doc, layer.clipId)?.clip;
    const sourceUs = clip ? plainSourceTime(clip, at) : null;
    // Which file to picture is known once the proxy's request is answered.
    const url = this.proxies.awaiting(String(asset.id)) ? undefined : this.mediaUrlOf(asset);
    if (sourceUs === null || !url) return [];
    const width = stillWidth(layer.matrix, typeof asset.width === 'number' ? asset.width : 1920, scale);
    urls.push(stillUrl(url, sourceUs, width, slot));
  }
  return urls;
}

export function imageOf(this: PreviewHost, asset: Obj): HTMLImageElement | null {
  if (asset.kind !== 'image') return null;
  const path = String((asset.location as Obj | null)?.path ?? '');
  const url = this.resources.get(path);
  if (!url) return null;
  let image = this.images.get(url);
  if (!image) {
    image = new Image();
    image.src = url;
    image.addEventListener('load', () => this.painter.request());
    this.images.set(url, image);
  }
  return image;
}
