// The editor workspace: media bin, preview, inspector and timeline over one
// editing session. Everything that changes the document goes through
// `session.edit`, `undo` or `redo`; the view only draws what the session holds.
import { frameRateOf, type NleDocument } from '../document/document';
import { saveElsewhere } from './save-elsewhere';
import { el } from '../dom';
import { EffectsPanel } from '../inspector/inspector-effects';
import { effectText } from '../effects/effects-texts';
import { MotionPanel } from '../motion/motion-panel';
import { MotionInspector } from '../inspector/inspector-motion';
import { SyncInspector } from '../inspector/inspector-sync';
import { AppFonts } from '../inspector/app-fonts';
import { motionResource } from '../motion/motion-render';
import { PreviewHandles } from '../preview/preview-handles';
import { respectLocks } from '../timeline/tracks';
import { actionForKey, keyEffect, typedIntoField, type EditorView, type KeyAction } from '../keys/keys';
import { FrameCache, type EvaluatedFrame } from '../preview/preview';
import { EarlyStills, StillCanvases } from '../preview/stills';
import { PaintGate } from '../preview/paint-gate';
import { NativeFrames, type NativeFrame } from '../preview/native-frame';
import { FramesAhead } from '../preview/frames-ahead';
import { PreviewCaptions } from '../preview/preview-captions';
import { shippedCaptionFonts } from '../captions/caption-fonts';
import { captionPainter } from '../captions/caption-extended-painter';
import { PaintLog } from '../preview/preview-report';
import { PlaybackFrames } from '../preview/preview-frames';
import { PreviewSound } from '../preview/preview-sound';
import { VideoSources } from '../preview/video-source';
import { resayMark } from '../preview/preview-marks';
import { Proxies, type ProxyJob } from '../media/proxies';
import { CaptionModels } from '../captions/caption-models';
import { TrackingPanel } from '../tracking/tracking-panel';
import { Envelopes } from '../timeline/envelopes';
import type { SoundLibrary } from '../media/sound-library';
import type { ExportDialog } from '../export/export-dialog';
import { Thumbnails } from '../timeline/thumbnails';
import { invokeRaw, listen, type Json } from '../../bridge';
import { EditError, EditSession, PACKAGE_GONE, type Invoke } from '../document/session';
import { KeptEdits } from '../document/kept-edits';
import { text, type Language, type TextKey } from '../texts';
import { sourcePaths, watchSources } from '../media/source-watch';
import { isCancel, refusal, RefusalLine, takeRefusal, type RefusalSituation } from '../refusal';
import type { MediaResource } from '../media/media-resource';
import type { WorkspaceHost } from './workspace-host';
import * as playbackMethods from './workspace-playback';
import * as mediaMethods from './workspace-media';
import * as previewMethods from './workspace-preview';
import * as stageMethods from '../preview/preview-stage';
import * as captionMethods from './workspace-captions';
import { CaptionPanelState, type MediaBin } from './panel-states';
import * as inspectorMethods from './workspace-inspector';
import * as timelineMethods from './workspace-timeline';
import { SaidWords } from '../said-words';
import { barPanel, binPanel, previewPanel, sidePanel, timelinePanel } from './workspace-panels';

// Light frames asked of the program ahead of the playhead while playing.
const LIGHT_FRAMES_AHEAD = 2;

export class Workspace implements WorkspaceHost {
  // The panels' work, in modules of their own; each runs as the workspace's
  // method, on what the workspace's host type says of it.
  readonly setRate = playbackMethods.setRate;
  readonly tick = playbackMethods.tick;
  readonly playbackFrames = playbackMethods.playbackFrames;
  readonly isPlaying = playbackMethods.isPlaying;
  readonly setPlaying = playbackMethods.setPlaying;
  readonly selection = playbackMethods.selection;
  readonly select = playbackMethods.select;
  readonly seek = playbackMethods.seek;

  readonly importMedia = mediaMethods.importMedia;
  readonly track = mediaMethods.track;
  readonly admit = mediaMethods.admit;
  readonly offline = mediaMethods.offline;
  readonly relink = mediaMethods.relink;
  readonly savePreviewReport = mediaMethods.savePreviewReportOfWorkspace;
  readonly consolidate = mediaMethods.consolidate;
  readonly renderBin = mediaMethods.renderBin;

  readonly paint = previewMethods.paint;
  readonly paintExact = previewMethods.paintExact;
  readonly paintPlayingLight = previewMethods.paintPlayingLight;
  readonly markPlayedLight = previewMethods.markPlayedLight;
  readonly refine = previewMethods.refine;
  readonly refineLatest = previewMethods.refineLatest;
  readonly previewFrame = previewMethods.previewFrame;
  readonly previewMark = previewMethods.previewMark;
  readonly exactSize = previewMethods.exactSize;
  readonly drawNative = previewMethods.drawNative;
  readonly releaseExactLayout = previewMethods.releaseExactLayout;
  readonly markSimplified = previewMethods.markSimplified;
  readonly pictureBox = stageMethods.pictureBox;
  readonly placeMark = stageMethods.placeMark;
  readonly markDrawing = stageMethods.markDrawing;
  readonly showExact = stageMethods.showExact;
  readonly stageResized = stageMethods.stageResized;
  readonly videoFrameOf = previewMethods.videoFrameOf;
  readonly simplifiedVideo = previewMethods.simplifiedVideo;
  readonly mediaUrlOf = previewMethods.mediaUrlOf;
  readonly likelyStillUrls = previewMethods.likelyStillUrls;
  readonly imageOf = previewMethods.imageOf;

  readonly importCaptions = captionMethods.importCaptions;
  readonly exportCaptions = captionMethods.exportCaptions;
  readonly readCues = captionMethods.readCues;
  readonly cuesAt = captionMethods.cuesAt;
  readonly changeCues = captionMethods.changeCues;
  readonly queueCues = captionMethods.queueCues;
  readonly cueRefused = captionMethods.cueRefused;
  readonly storeCues = captionMethods.storeCues;
  readonly addCaption = captionMethods.addCaption;
  readonly showAddedCue = captionMethods.showAddedCue;
  readonly renderCaptions = captionMethods.renderCaptions;
  readonly placeText = captionMethods.placeText;

  readonly renderInspector = inspectorMethods.renderInspector;
  readonly drawInspector = inspectorMethods.drawInspector;
  readonly showHandles = inspectorMethods.showHandles;
  readonly admitMaster = inspectorMethods.admitMaster;
  readonly renderEffects = inspectorMethods.renderEffects;

  readonly x = timelineMethods.x;
  readonly us = timelineMethods.us;
  readonly renderPlayhead = timelineMethods.renderPlayhead;
  readonly renderClock = timelineMethods.renderClock;
  readonly render = timelineMethods.render;
  readonly telemetryLane = timelineMethods.telemetryLane;
  readonly renderClip = timelineMethods.renderClip;
  readonly scrubFrom = timelineMethods.scrubFrom;

  readonly root: HTMLElement;
  playheadUs = 0;
  inUs: number | null = null;
  outUs: number | null = null;
  selected: string | null = null;
  zoom = 80;
  snapping = true;
  rate = 0;
  lastTick = 0;
  ticking = false;
  readonly frames: FrameCache;
  readonly resources = new Map<string, string>();
  readonly images = new Map<string, HTMLImageElement>();
  readonly videos: VideoSources;
  readonly stills = new StillCanvases();
  // The captions the export draws, painted once per caption content for
  // the preview's frames.
  readonly previewCaptions: PreviewCaptions = new PreviewCaptions((path) => this.readCues(path), captionPainter, (family, weight) =>
    shippedCaptionFonts(this.invoke)(family, weight),
  );
  readonly native = new NativeFrames(
    (command, bytes) => invokeRaw(command, bytes),
    () => this.session.projectPath,
    (doc, width, height) => this.previewCaptions.json(doc, { width, height }),
  );
  // What the preview shows: the exact frame, a scrubbing frame from the
  // proxies waiting for its exact one, or the page's simplified drawing;
  // and the document state, size and time of the exact frame shown.
  shownFrame: 'exact' | 'light' | 'simplified' = 'simplified';
  exactShown = '';
  // The exact frame last asked for: until it is shown, the exact picture on
  // screen is of another time or document.
  exactWanted = '';
  // Paints so far, so a late exact frame never covers a newer one.
  paintTicket = 0;
  refineWanted: { doc: NleDocument; at: number; width: number; height: number; ticket: number } | null = null;
  restTimer = 0;
  lastRefineAt = -Infinity;
  jumpedAt = -Infinity;
  refinedState = '';
  // Simplified playback paints since the last exact one was tried.
  simplifiedPaints = 0;
  // Whether playing asks for the light copies' frames: until one is refused.
  playLight = true;
  // Playing's light frames asked ahead, and the one on screen (its document
  // state and frame), which playing does not ask again at the next display
  // frame.
  readonly lightAhead = new FramesAhead<NativeFrame>(LIGHT_FRAMES_AHEAD);
  playedShown = '';
  readonly earlyStills = new EarlyStills();
  // The last evaluated frame and the document it was evaluated in: its
  // layers say which clips the next paint likely shows and at what width.
  lastFrame: { key: string; frame: EvaluatedFrame } | null = null;
  readonly paintLog = new PaintLog();
  readonly playedFrames = new PlaybackFrames();
  readonly sound = new PreviewSound((command, bytes) => invokeRaw(command, bytes), (detail) => this.setStatus('previewSoundFailed', detail));
  captionModels: CaptionModels | null = null;
  tracking: TrackingPanel | null = null;
  readonly envelopes: Envelopes;
  readonly painter = new PaintGate(async () => {
    const start = performance.now();
    await this.paint();
    this.paintLog.add(performance.now() - start);
  });
  readonly proxies: Proxies;
  readonly thumbnails: Thumbnails;
  statusKey: TextKey | null = null;
  // Writes the disk refused, tried again until it takes them.
  readonly kept: KeptEdits;
  statusDetail = '';

  readonly status: HTMLElement;
  readonly refusalLine: RefusalLine;
  readonly undoButton: HTMLButtonElement;
  readonly redoButton: HTMLButtonElement;
  readonly mediaBin: MediaBin;
  readonly canvas: HTMLCanvasElement;
  readonly simplifiedMark: HTMLElement;
  // The program's refusal the mark names, kept while the page's drawing adds
  // what it leaves out.
  simplifiedReason = '';
  simplifiedLogged = '';
  readonly clock: HTMLElement;
  readonly playButton: HTMLButtonElement;
  readonly inspector: HTMLElement;
  readonly ruler: HTMLElement;
  readonly lanes: HTMLElement;
  readonly scroller: HTMLElement;
  readonly playheadLine: HTMLElement;
  readonly rangeLabel: HTMLElement;
  readonly snapButton: HTMLButtonElement;
  readonly cueList: HTMLElement;
  readonly effectsPanel = new EffectsPanel();
  readonly trackPanel: HTMLElement;
  readonly motionPanel = new MotionPanel();
  readonly motionInspector = new MotionInspector();
  readonly exportDialog: ExportDialog;
  // The words the workspace's own controls were built with.
  readonly words = new SaidWords();
  readonly soundLibrary: SoundLibrary;
  readonly syncInspector = new SyncInspector();
  readonly appFonts: AppFonts;
  readonly handles: PreviewHandles;
  readonly captionPanel = new CaptionPanelState();

  constructor(
    parent: HTMLElement,
    readonly session: EditSession,
    readonly invoke: Invoke,
    public language: Language,
    media: MediaResource[],
    readonly goHome: () => void,
    close: () => void,
  ) {
    this.frames = new FrameCache(invoke);
    this.proxies = new Proxies(invoke, () => {
      this.renderBin(this.session.doc);
      this.painter.request();
    });
    // A thumbnail shows in the bin, a waveform in the timeline's clips.
    this.thumbnails = new Thumbnails(invoke, () => this.render());
    this.envelopes = new Envelopes(invoke, () => this.render());
    // The application's fonts, read again when any window imports one.
    this.appFonts = new AppFonts(invoke, language);
    this.appFonts.onChange(() => this.renderInspector(this.session.doc));
    const loadFonts = () => void this.appFonts.load((message) => this.setStatus('editFailed', message));
    loadFonts();
    void listen('font-library-changed', loadFonts).catch(() => undefined);
    void listen('nle-job-progress', (payload: Json) => {
      this.proxies.progress(payload as unknown as ProxyJob);
      this.thumbnails.progress(payload as unknown as ProxyJob);
      this.captionModels?.onProgress(payload as unknown as ProxyJob);
      this.tracking?.onProgress(payload as unknown as ProxyJob);
      this.envelopes.progress(payload as unknown as ProxyJob);
      const master = motionResource(payload);
      if (master) this.admitMaster(master);
    }).catch(() => undefined);
    for (const m of media) this.resources.set(m.path, m.resourceUrl);
    // A source deleted while the project is open shows offline at once.
    watchSources(this.resources, () => sourcePaths(this.session.doc), () => this.render());
    this.root = el('div', 'nle-editor', parent);
    ({ status: this.status, refusalLine: this.refusalLine, undoButton: this.undoButton, redoButton: this.redoButton, exportDialog: this.exportDialog } =
      barPanel(this, invoke, language, goHome, close));
    ({ mediaBin: this.mediaBin, soundLibrary: this.soundLibrary } = binPanel(this, invoke, language));
    ({ canvas: this.canvas, simplifiedMark: this.simplifiedMark, videos: this.videos, handles: this.handles, playButton: this.playButton,
      clock: this.clock } = previewPanel(this, language));
    ({ inspector: this.inspector, cueList: this.cueList, captionModels: this.captionModels, trackPanel: this.trackPanel,
      tracking: this.tracking } = sidePanel(this, invoke, language));
    ({ snapButton: this.snapButton, rangeLabel: this.rangeLabel, scroller: this.scroller, ruler: this.ruler, lanes: this.lanes,
      playheadLine: this.playheadLine } = timelinePanel(this, language));

    session.onChange = () => this.render();
    this.kept = new KeptEdits(session, (state) => this.setStatus(state === 'written' ? 'journalled' : state));
    // Said until the window leaves the montage: the folder it came from
    // stays gone, whatever the next edits do.
    let goneFrom: string | null = null;
    const sayGone = (from: string) => {
      this.setStatus('packageGone');
      this.refusalLine.showDetails(from, { label: text('saveElsewhere', this.language), run: () => void this.saveElsewhere() });
    };
    session.onPackageGone = (from) => sayGone((goneFrom = from));
    session.onJournal = (ok, error) => {
      if (!ok && this.kept.failed(error)) return;
      if (ok && goneFrom !== null) sayGone(goneFrom);
      else this.setStatus(ok ? 'journalled' : 'journalFailed');
    };
    document.addEventListener('keydown', (e) => {
      if (typedIntoField(e.target as HTMLElement | null)) return this.historyFromField(e);
      // An open dialog has the keys: Esc closes it, and nothing behind it
      // plays, deletes or deselects.
      if (document.querySelector('dialog[open]')) return;
      const action = actionForKey(e);
      if (!action) return;
      // Space on a focused button is that button's, everywhere else the editor's.
      if (action === 'playPause' && (e.target as HTMLElement | null)?.tagName === 'BUTTON') return;
      e.preventDefault();
      this.act(action);
    });
    this.render();
  }

  // Ctrl+Z or Ctrl+Shift+Z in a field of the side panel: what the field
  // holds is committed first (leaving it fires its change, one edit of the
  // session), then the step of the history is taken after that edit, so the
  // undo takes back the value just typed rather than the edit before it.
  private historyFromField(e: KeyboardEvent): void {
    const action = actionForKey(e);
    const field = e.target as HTMLElement | null;
    if ((action !== 'undo' && action !== 'redo') || !field?.closest('.nle-side-panel') || document.querySelector('dialog[open]')) return;
    e.preventDefault();
    field.blur();
    this.act(action);
  }

  fps(): number {
    const r = frameRateOf(this.session.doc);
    return r.numerator / r.denominator;
  }

  setStatus(key: TextKey | null, detail = ''): void {
    this.statusKey = key;
    this.statusDetail = detail;
    this.refusalLine?.clear();
    this.status.textContent = key ? text(key, this.language, detail) : '';
    const failed: (TextKey | null)[] = [
      'journalFailed', 'editFailed', 'panelFailed', 'saveFailed', 'diskFull', 'recoveryRequired', 'consolidateFailed', 'importUnreadable', 'packageGone',
      'previewReportFailed', 'previewSoundFailed',
      'cueTimesInvalid', 'cueTextInvalid', 'captionsNeedSave',
    ];
    this.status.dataset.state = failed.includes(key) ? 'error' : 'ok';
    const reason = failed.includes(key) ? takeRefusal(this.status.textContent) : null;
    if (reason) this.refusalLine.show(reason, 'other');
  }

  // A note on how the document was opened (what its recovery rebuilt and
  // what it could not use), in the bar's status line: a line of its own
  // above the editor would move everything under it.
  tell(note: string): void {
    this.setStatus(null);
    this.status.textContent = note;
  }

  // The montage kept after its package went away, saved as a new project
  // where the person chooses.
  private async saveElsewhere(): Promise<void> {
    try {
      // Written to the recovery package first: nothing is left unsaved
      // when the window goes over to the new project.
      await this.session.save();
      await saveElsewhere(this.invoke, this.session.doc, text('untitled', this.language));
    } catch (error) {
      this.refuse('save', error);
    }
  }

  // A refusal of the program or of the page: one sentence in the status
  // line, the answer as written behind Details and in the log.
  refuse(situation: RefusalSituation, error: unknown): void {
    if (isCancel(error)) return;
    const r = refusal(error, this.language, situation);
    this.tell(r.sentence);
    this.status.dataset.state = 'error';
    this.refusalLine.show(r, situation);
  }

  // One request to the editing interface; a refusal shows in the status line.
  async edit(scope: string, apply: (doc: NleDocument) => NleDocument, refusal?: string): Promise<void> {
    try {
      let locked = false;
      const guarded = (d: NleDocument) => {
        const after = apply(d);
        const kept = scope === 'tracks' ? after : respectLocks(d, after);
        locked = kept !== after;
        return kept;
      };
      const result = await this.session.edit({ scope, apply: guarded });
      // An edit its rules refuse changes nothing: the person is told why.
      if (!result.changed && (refusal || locked)) this.setStatus('editFailed', locked ? effectText('trackLocked', this.language) : refusal!);
    } catch (error) {
      if (this.kept.failed(error)) return;
      this.refuse('edit', error);
    }
  }

  async run(kind: 'undo' | 'redo' | 'save'): Promise<void> {
    try {
      if (kind === 'save') {
        this.setStatus('saving');
        await this.session.save();
        this.setStatus('saved');
      } else await this.session[kind]();
    } catch (error) {
      if (this.kept.failed(error)) return;
      // Said already, with where the edits are kept.
      if (error instanceof EditError && error.code === PACKAGE_GONE) return;
      this.refuse(kind === 'save' ? 'save' : 'edit', error);
    }
  }

  act(action: KeyAction): void {
    const before: EditorView = {
      playheadUs: this.playheadUs,
      inUs: this.inUs,
      outUs: this.outUs,
      rate: this.rate,
      zoom: this.zoom,
      selected: this.selected,
    };
    const effect = keyEffect(action, before, this.session.doc);
    const { view } = effect;
    this.inUs = view.inUs;
    this.outUs = view.outUs;
    this.zoom = view.zoom;
    this.selected = view.selected;
    if (view.rate !== before.rate || action === 'playPause' || action.startsWith('shuttle')) this.setRate(view.rate);
    if (effect.seek) this.seek(view.playheadUs);
    else if (view.inUs !== before.inUs || view.outUs !== before.outUs || view.zoom !== before.zoom || view.selected !== before.selected)
      this.render();
    if (effect.edit) void this.edit('timeline', effect.edit);
    if (effect.history) void this.run(effect.history);
  }

  // The interface language changed: the words standing on screen are said
  // again in it where they stand, and every panel drawn from the document
  // (timeline, ruler, inspector, bin, captions) is drawn again, so nothing
  // the person has open (a dialog, a download, an export) is closed.
  speak(language: Language): void {
    if (language === this.language) return;
    this.language = language;
    this.appFonts.language = language;
    for (const part of [this.soundLibrary, this.captionModels, this.tracking]) part?.reword(language);
    this.words.retell(this.root, language);
    if (this.statusKey) this.status.textContent = text(this.statusKey, language, this.statusDetail);
    resayMark(this.simplifiedMark, language);
    this.exportDialog.reword(language);
    void this.captionModels?.refresh();
    this.render();
  }

  // Drops admitted by the program arrive as the same records the chooser gives.
  get playhead(): number {
    return this.playheadUs;
  }
}
